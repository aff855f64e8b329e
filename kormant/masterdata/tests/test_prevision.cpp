// The visit forecast over a real database copy and the work database: which
// due visits it lists, its report read back with pdftotext, and the holiday
// adjustment's edits written into the work table by row number.
#include "kormant/core/duraciones.h"
#include "kormant/masterdata/ajuste_festivos.h"
#include "kormant/masterdata/form_prev_contratos.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/calendario_bd.h"
#include "shared/bd_local.h"
#include "shared/informe.h"
#include "shared/tablas_trabajo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A Wednesday; the horizon of 30 days ends on Friday 17 April.
const QDate kHoyPrev(2026, 3, 18);
constexpr int kHorizontePrev = 30;

// Renders the report to a temporary PDF and gives back its text. Runs of spaces and tabs collapse
// to one space, so a test can search for a phrase whatever padding the layout put between columns;
// line breaks stay. An export failure comes back as text starting with "ERROR ", so it is not
// empty and shows up in the failed searches, while a pdftotext that yields no output gives an
// empty string.
QString TextoPdfPrev(TMotorInforme& m)
{
    // A report that is already complete is not generated a second time.
    if (!m.completo())
        m.generar();
    // The directory and the PDF in it go when this object leaves scope, so the text has to be read
    // before returning.
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/prevision.pdf");
    QString error;
    if (!m.exportarPDF(pdf, &error))
        return QStringLiteral("ERROR ") + error;
    QProcess p;
    // The final "-" sends the text to standard output instead of a file, and -layout keeps what is
    // printed side by side on one text line.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

}  // namespace

// Sets up five contracts of which only the first can give visits between 18 March and 17 April
// 2026; each of the others fails for one reason of its own. The tests drive the window through
// ejecutar and then look at the captured report text, the dialogs' messages or the rows left in
// the work database.
class Prevision : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before using its database.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AbrirBaseTemporal());
        sql(QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
        // City, address and telephone are filled in for this client because the report prints them
        // beside the name.
        sql(QStringLiteral("insert into clients (code, name, disabled, zone, city, address, tel1) "
                           "values (1, 'Almacenes Sur', 'F', 1, 'Sevilla', 'Calle Mayor 3', '955000111')"));
        cliente(2, QStringLiteral("Otro cliente"));
        operario(1, QStringLiteral("Pepe"));
        operario(2, QStringLiteral("Juan"));
        // Service 14 gets no contract line at all; the case of a filter that finds no contract
        // depends on that.
        for (int s : {11, 12, 13, 14})
            sql(QStringLiteral("insert into services (code, name) values (?, ?)"), {s, QStringLiteral("S%1").arg(s)});
        contrato(1, 1, QDate(2026, 3, 2), QDate(2026, 12, 31));
        // Weekly Monday to Friday, Pepe's; monthly without a guard.
        linea(1, 11, QStringLiteral("Ronda"), 1, 1, 2, 31);
        // Guard 0 means no guard assigned, which puts this line under "no asignado". Periods 2, 3
        // and 4 are weekly, monthly and yearly, and 31 sets the five lowest day bits (1+2+4+8+16),
        // Monday to Friday.
        linea(1, 12, QStringLiteral("Revisión"), 0, 1, 3, 31);
        // Expired, starting after the horizon, ended: never followed.
        contrato(2, 2, QDate(2026, 3, 2), QDate(2026, 12, 31), true);
        // The dates of this contract cover the whole horizon, so the expired flag alone keeps it
        // out.
        linea(2, 11, QStringLiteral("Ronda caducada"), 2, 1, 2, 31);
        // Starts on 20 April, three days after the horizon closes.
        contrato(3, 2, kHoyPrev.addDays(kHorizontePrev + 3), QDate(2026, 12, 31));
        linea(3, 11, QStringLiteral("Ronda futura"), 2, 1, 2, 31);
        // Ended on 10 March, eight days before the test's today.
        contrato(4, 2, QDate(2026, 1, 1), QDate(2026, 3, 10));
        linea(4, 11, QStringLiteral("Ronda terminada"), 2, 1, 2, 31);
        // A yearly line whose one period ends in December.
        contrato(5, 2, QDate(2026, 1, 1), QDate(2026, 12, 31));
        // Its period closes on 31 December, far past 17 April. The contract itself is in force, so
        // it passes the contract filter and only its visit is left out.
        linea(5, 13, QStringLiteral("Anual"), 2, 1, 4, 31);
    }
    // The client's name is written into the contract row as well, so it must agree with the
    // clients table: code 1 is "Almacenes Sur" and any other code gets "Otro cliente". Every
    // contract is active and in zone 1.
    void contrato(int code, int cliente, const QDate& dini, const QDate& dend, bool caducado = false)
    {
        sql(QStringLiteral("insert into contracts (code, client, clientname, zone, dini, dend, active, expired) values (?, ?, ?, 1, ?, ?, 'T', ?)"),
            {code, cliente, cliente == 1 ? QStringLiteral("Almacenes Sur") : QStringLiteral("Otro cliente"), dini, dend,
             caducado ? QStringLiteral("T") : QStringLiteral("F")});
    }
    // Each line repeats every single period (pernum 1) and lasts 1.5 hours, which is where the
    // report's "1h 30m" for one visit comes from.
    void linea(int contrato, int servicio, const QString& nombre, int op, int veces, int periodo, int dias)
    {
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (?, ?, ?, ?, ?, 1, ?, ?, 1.5, 10, 1)"),
            {contrato, servicio, nombre, op, veces, periodo, dias});
    }
    // Runs the forecast window as the user does; the report's text, or the messages.
    QString ejecutar(TFormPrevContratos& f)
    {
        QString texto;
        // Today is fixed before the filter is built, since which contracts are in force depends on
        // it.
        f.hoy = kHoyPrev;
        f.dias_futuro->setValue(kHorizontePrev);
        // The holiday adjustment is replaced by a step that does nothing, so no second window
        // takes part in these runs.
        f.ajustarFestivos = [](QSqlDatabase) {};
        // Takes the place of showing the report. If the run stops before reaching it, the text
        // stays empty, and that is how the tests recognise a run without a report.
        f.mostrarInforme = [&texto](TMotorInforme& m) { texto = TextoPdfPrev(m); };
        f.ConstruirFiltroContratos();
        f.BPrevisionClick();
        return texto;
    }
};

TEST_F(Prevision, ListaLasVisitasDebidasDentroDelHorizonte)
{
    TFormPrevContratos f(db(), nullptr, BaseTemporal());
    const QString texto = ejecutar(f);
    // On failure the message lists the dialog texts collected so far, which tell why no report
    // came out.
    ASSERT_FALSE(texto.isEmpty()) << textos().join(QLatin1Char('|')).toStdString();

    // Reads the work table that the run has just filled, so these rows and the report's text come
    // from the same forecast.
    const QList<TFilaSeguimiento> filas = FilasPrevision(BaseTemporal(), kHoyPrev, kHorizontePrev, OrdenPrevision(0, 2));
    ASSERT_FALSE(filas.isEmpty());
    QSet<int> contratos;
    for (const TFilaSeguimiento& r : filas) {
        contratos.insert(r.value(QStringLiteral("contrato")).toInt());
        const QDate fin = r.value(QStringLiteral("finper")).toDate();
        // Both ends of the horizon count: a period closing on 18 March or on 17 April is still
        // listed.
        EXPECT_GE(fin, kHoyPrev);
        EXPECT_LE(fin, kHoyPrev.addDays(kHorizontePrev));
    }
    // Expired, later and ended contracts are not followed; the yearly line's period ends beyond the horizon.
    EXPECT_EQ(contratos, QSet<int>{1});
    // The April period of the monthly line has a forecast day inside the
    // horizon but ends after it: the engine wrote it and the forecast leaves it out.
    const int abril = ValorUnico(BaseTemporal(),
                                 QStringLiteral("select count(*) from tmp_seguim_contratos where servicio = 12 and fechahora is null "
                                                "and diaprev <= ? and finper > ?"),
                                 {ValorFechaTrabajo(kHoyPrev.addDays(kHorizontePrev)), ValorFechaTrabajo(kHoyPrev.addDays(kHorizontePrev))})
                          .toInt();
    // Proves that the April row exists in the work table. Without it, the single visit counted
    // below could just mean that the engine never wrote one.
    EXPECT_GT(abril, 0);
    int sinOperario = 0;
    for (const TFilaSeguimiento& r : filas)
        if (r.value(QStringLiteral("servicio")).toInt() == 12) {
            ++sinOperario;
            EXPECT_EQ(r.value(QStringLiteral("operario")).toInt(), 0);
        }
    // Only the March period of the monthly line closes inside the horizon.
    EXPECT_EQ(sinOperario, 1);
    // Grouped by guard (the line without one first), then by day.
    EXPECT_EQ(filas.first().value(QStringLiteral("operario")).toInt(), 0);
    // Starts at 2 because row 0 is the visit without a guard and row 1 opens Pepe's group. Days
    // rise only within a group, so the pair (0, 1) must not be compared.
    for (int i = 2; i < filas.size(); ++i)
        EXPECT_LE(filas.at(i - 1).value(QStringLiteral("diaprev")).toDate(), filas.at(i).value(QStringLiteral("diaprev")).toDate());

    const int noAsignado = texto.indexOf(QStringLiteral("Operario: no asignado"));
    const int pepe = texto.indexOf(QStringLiteral("Operario: Pepe"));
    // indexOf gives -1 when the text is missing, so this check is needed for the next one to prove
    // the order of the two groups.
    EXPECT_GE(noAsignado, 0) << texto.toStdString();
    EXPECT_GT(pepe, noAsignado) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Fecha: "))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Almacenes Sur (Sevilla)"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Calle Mayor 3 - 955000111"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Horizonte: 30 Días"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Agrupando por: Operario y Fecha"))) << texto.toStdString();
    // One visit of 1.5 hours: the total of the group without a guard.
    EXPECT_TRUE(texto.contains(QStringLiteral("1h 30m en 1 visitas para operario no asignado"))) << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("caducada")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Anual")));
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    EXPECT_TRUE(f.BPrevision->isEnabled());
}

TEST_F(Prevision, OtrosNivelesYPeriodicidades)
{
    TFormPrevContratos f(db(), nullptr, BaseTemporal());
    f.RadioGroup1->setCurrentIndex(5);   // Cliente
    f.RadioGroup2->setCurrentIndex(2);   // Servicio
    f.Check_periodicidad->setChecked(true);
    f.Check_zonas->setChecked(false);
    const QString texto = ejecutar(f);
    ASSERT_FALSE(texto.isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Cliente: Almacenes Sur"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Servicio: Ronda"))) << texto.toStdString();
    // The day letters come from the value 31 in the line, and the two ones from its times and
    // pernum.
    EXPECT_TRUE(texto.contains(QStringLiteral("Periodicidad: 1 veces cada 1 semanas (L,M,X,J,V)"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Periodicidad: 1 veces cada 1 meses (L,M,X,J,V)"))) << texto.toStdString();
    // "Norte" is the name of the only zone, so its absence shows that unticking the zones box took
    // effect.
    EXPECT_FALSE(texto.contains(QStringLiteral("Norte"))) << texto.toStdString();
}

TEST_F(Prevision, SinVisitasNiNivelesNoHayInforme)
{
    // Each case stops at a different stage: the choice of levels, the rows to list, and the
    // contract filter. Service 13 has a contract in force but its visit ends in December, so the
    // filter passes and the list is empty; service 14 is in no contract, so the filter itself
    // finds nothing.
    struct Caso {
        const char* nombre;
        int nivel1, nivel2;
        int servicio;   // 0: all
        QString mensaje;
    };
    const Caso casos[] = {
        {"un nivel sin elegir", 1, 0, 0, QStringLiteral("Especifique los niveles de agrupación.")},
        {"sólo la línea anual", 1, 3, 13, QStringLiteral("No hay datos para listar.")},
        {"un servicio sin contratos", 1, 3, 14, QStringLiteral("No hay ningún registro que cumpla el filtro establecido.")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears the messages of the previous case, so that the last text read below can only come
        // from this one.
        dialogos().limpiar();
        TFormPrevContratos f(db(), nullptr, BaseTemporal());
        f.RadioGroup1->setCurrentIndex(c.nivel1);
        f.RadioGroup2->setCurrentIndex(c.nivel2);
        // Zero leaves the services combo as the window opened it.
        if (c.servicio)
            f.combo_servicios->setCurrentIndex(f.combo_servicios->findData(c.servicio));
        EXPECT_TRUE(ejecutar(f).isEmpty());
        EXPECT_EQ(dialogos().ultimoTexto(), c.mensaje);
    }
}

TEST_F(Prevision, CancelarDetieneElMotorEntreContratos)
{
    TFormPrevContratos f(db(), nullptr, BaseTemporal());
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    QString textoDurante;
    // "Salir" pressed while the engine runs reads "Cancelar" and asks.
    QTimer::singleShot(0, &f, [&] {
        textoDurante = f.BSalir->text();
        f.BSalirClick();
    });
    // The answer is queued in advance for the question that BSalirClick asks; 6 is Yes and 7 is
    // No.
    dialogos().respuestas << 6;
    EXPECT_TRUE(ejecutar(f).isEmpty());
    EXPECT_EQ(textoDurante, QStringLiteral("Cancelar"));
    EXPECT_TRUE(textos().contains(QStringLiteral("¿Desea cancelar el proceso?")));
    // isHidden reads the label's own state; isVisible would also be false whenever the window
    // holding it is not on screen.
    EXPECT_FALSE(f.Label_cancelado->isHidden());
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    EXPECT_FALSE(f.ejecutando);
    // Stopped before the first contract: nothing was followed.
    EXPECT_EQ(ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from tmp_seguim_contratos")).toInt(), 0);
}

TEST_F(Prevision, GuardaSusOpcionesYElOperarioElegidoAcotaLosContratos)
{
    {
        // This window is destroyed at the end of the block, before the second one is built, so the
        // second can know the values only from what was stored.
        TFormPrevContratos f(db(), nullptr, BaseTemporal());
        f.hoy = kHoyPrev;
        f.ConstruirFiltroContratos();
        // Contracts 1 and 5. Number 2 is expired, 3 has not started and 4 has ended.
        EXPECT_EQ(f.Cuantos, 2);
        // Opened from the guards window on Pepe: only his contract, its combo marked.
        f.ElegirOperario(1);
        EXPECT_EQ(f.combo_operarios->currentData().toInt(), 1);
        // Contract 1 has a line of Pepe's; contract 5 has only Juan's.
        EXPECT_EQ(f.Cuantos, 1);
        EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("%1 contratos selecc.").arg(f.Cuantos));
        // Yellow marks a combo that is narrowing the selection; the zones combo, left alone, must
        // not have it.
        EXPECT_EQ(f.combo_operarios->palette().color(QPalette::Base), QColor(Qt::yellow));
        EXPECT_NE(f.combo_zonas->palette().color(QPalette::Base), QColor(Qt::yellow));
        f.RadioGroup1->setCurrentIndex(4);   // Zona
        f.RadioGroup2->setCurrentIndex(6);   // Contrato
        f.Check_salto1->setChecked(true);
        f.Check_periodicidad->setChecked(true);
        f.Check_zonas->setChecked(false);
        f.dias_futuro->setValue(45);
        f.BSalirClick();
    }
    TFormPrevContratos g(db(), nullptr, BaseTemporal());
    EXPECT_EQ(g.RadioGroup1->currentText(), QStringLiteral("Zona"));
    EXPECT_EQ(g.RadioGroup2->currentText(), QStringLiteral("Contrato"));
    EXPECT_TRUE(g.Check_salto1->isChecked());
    EXPECT_TRUE(g.Check_periodicidad->isChecked());
    EXPECT_FALSE(g.Check_zonas->isChecked());
    EXPECT_EQ(g.dias_futuro->value(), 45);
    // The guard choice is the caller's, never stored.
    EXPECT_EQ(g.combo_operarios->currentIndex(), 0);
}

TEST_F(Prevision, ElNivelDosNoRepiteElUno)
{
    TFormPrevContratos f(db(), nullptr, BaseTemporal());
    f.RadioGroup1->setCurrentIndex(1);
    f.RadioGroup2->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so the
    // test emits it to run the check.
    emit f.RadioGroup2->activated(1);
    EXPECT_EQ(f.RadioGroup2->currentIndex(), 0);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Los niveles de agrupación deben ser distintos"));
    f.RadioGroup2->setCurrentIndex(3);
    f.RadioGroup1->setCurrentIndex(3);
    emit f.RadioGroup1->activated(3);
    // It is the second level that gets cleared even when the first was the one changed.
    EXPECT_EQ(f.RadioGroup2->currentIndex(), 0);
    // Levels count from 0 here, while the combos have the unchosen entry at 0: Servicio is 2 in
    // the combo and 1 in this call.
    EXPECT_EQ(OrdenPrevision(0, 2), QStringLiteral("operario, diaprev, contrato, servicio, periodo, indice"));
    // Contract and service already belong to the fixed tail of the order, so neither column is
    // repeated.
    EXPECT_EQ(OrdenPrevision(5, 1), QStringLiteral("contrato, servicio, periodo, indice"));
}

// ---- holiday adjustment ----

class AjusteFestivos : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AbrirBaseTemporal());
        operario(1, QStringLiteral("Pepe"));
        operario(2, QStringLiteral("Juan"));
        ASSERT_TRUE(CrearTablaSeguimContratos(BaseTemporal()));
        // 1: no line guard; 2: a holiday of the client; 3: nothing to look at;
        // 4: a period already begun (not offered).
        fila(1, 0, QString(), QString(), kHoyPrev.addDays(3), kHoyPrev.addDays(3));
        fila(2, 1, QStringLiteral("Pepe"), QStringLiteral("Fiesta local"), kHoyPrev.addDays(5), kHoyPrev.addDays(5));
        fila(3, 1, QStringLiteral("Pepe"), QString(), kHoyPrev.addDays(7), kHoyPrev.addDays(7));
        // Its period began on 16 March, two days before today, and ends on 26 March. It has no
        // guard, so only the earlier start keeps it from being offered.
        fila(4, 0, QString(), QString(), kHoyPrev.addDays(8), kHoyPrev.addDays(-2), kHoyPrev.addDays(8));
    }
    // A period of one day unless `inicio` and `fin` say otherwise.
    void fila(int servicio, int op, const QString& nombre, const QString& comentario, const QDate& dia, QDate inicio, QDate fin = {})
    {
        if (!fin.isValid())
            fin = dia;
        // Missing names and comments are stored as null, not as empty text. The assertion ends
        // only this helper, not the SetUp that calls it.
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into tmp_seguim_contratos (contrato, servicio, operario, periodo, cliente, nombrecliente, nombreservicio, "
                           "nombreoperario, comentarioprev, diaprev, iniper, finper, horas, veces, cada, periodicidad, contador) "
                           "values (1, ?, ?, 1, 1, 'Almacenes Sur', ?, ?, ?, ?, ?, ?, 1, 1, 1, 1, 0)"),
            {servicio, op, QStringLiteral("S%1").arg(servicio), nombre.isEmpty() ? QVariant() : QVariant(nombre),
             comentario.isEmpty() ? QVariant() : QVariant(comentario), ValorFechaTrabajo(dia), ValorFechaTrabajo(inicio),
             ValorFechaTrabajo(fin)}));
    }
    // Stands in for the calendar lookup: returns the holiday's name, or empty text for a working
    // day. The client is looked at first, and guard 2 is free on day +6 whatever the client.
    static TBuscaFestivo festivos()
    {
        // San José at the client on day +3; Juan's holidays on day +6.
        return [](int cliente, int op, const QDate& d) -> QString {
            if (cliente == 1 && d == kHoyPrev.addDays(3))
                return QStringLiteral("San José");
            if (op == 2 && d == kHoyPrev.addDays(6))
                return QStringLiteral("Vacaciones");
            return {};
        };
    }
    // Keyed by service, which works because each row here has a different one. The hash loses the
    // order of the list.
    QHash<int, TFilaSeguimiento> listadas()
    {
        QHash<int, TFilaSeguimiento> r;
        for (const TFilaSeguimiento& f : FilasPrevision(BaseTemporal(), kHoyPrev, kHorizontePrev, OrdenPrevision(0, 2)))
            r.insert(f.value(QStringLiteral("servicio")).toInt(), f);
        return r;
    }
};

TEST_F(AjusteFestivos, CandidatosYEdicionesDeUnaFila)
{
    const QList<TFilaAjusteFestivos> c = CandidatosAjusteFestivos(BaseTemporal(), kHoyPrev, kHorizontePrev);
    // Rows 1 and 2 only: one lacks a guard, the other carries a comment. Row 3 has a guard and no
    // comment.
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c.at(0).servicio, 1);
    EXPECT_EQ(c.at(0).nombreoperario, QStringLiteral("no asignado"));
    EXPECT_EQ(c.at(0).comentarioprev, QStringLiteral("no asignado"));
    EXPECT_EQ(c.at(1).comentarioprev, QStringLiteral("Fiesta local"));

    TFormAjusteFestivos w(db(), c);
    // Today and the lookup are set before any edit, because the edits below are judged against
    // them.
    w.hoy = kHoyPrev;
    w.festivo = festivos();
    const QColor oliva(128, 128, 0), verde(0, 128, 0), rojo(Qt::red), gris(128, 128, 128);
    // Olive is the colour of a visit still without a guard, before anyone has edited it.
    EXPECT_EQ(TFormAjusteFestivos::ColorFila(w.lista.at(0)), oliva);
    w.IrAFila(0);
    EXPECT_EQ(w.dia->date(), kHoyPrev.addDays(3));

    struct Paso {
        const char* nombre;
        std::function<void()> hacer;
        QString motivo;
        QColor color;
        bool ok;
    };
    // The steps build on each other, so their order matters. Pepe falls on 21 March, the client's
    // holiday; 24 March is free for him and turns the row green; Juan is on holiday that same day.
    // The refused date changes nothing, and undoing the cancellation brings back the reason it had
    // covered.
    const QList<Paso> pasos = {
        {"Pepe on the client's holiday", [&] { w.ElegirOperario(1); }, QStringLiteral("San José"), rojo, false},
        {"moved to a free day", [&] { EXPECT_TRUE(w.CambiarDia(kHoyPrev.addDays(6))); }, QString(), verde, true},
        {"Juan on his own holiday", [&] { w.ElegirOperario(2); }, QStringLiteral("Vacaciones"), rojo, false},
        {"a day before today is refused", [&] { EXPECT_FALSE(w.CambiarDia(kHoyPrev.addDays(-1))); }, QStringLiteral("Vacaciones"), rojo,
         false},
        {"cancelled", [&] { w.CambiarCancelar(true); }, QStringLiteral("Cancelado"), gris, false},
        {"cancel undone", [&] { w.CambiarCancelar(false); }, QStringLiteral("Vacaciones"), rojo, false},
    };
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.nombre);
        p.hacer();
        EXPECT_EQ(w.lista.at(0).comentarioprev, p.motivo);
        EXPECT_EQ(TFormAjusteFestivos::ColorFila(w.lista.at(0)), p.color);
        EXPECT_EQ(w.lista.at(0).ok, p.ok);
        // The grid must show the same reason as the list behind it.
        EXPECT_EQ(w.festivos->item(0, 2)->text(), p.motivo);
    }
    // Neither the refused date nor the cancellation moved the visit from 24 March.
    EXPECT_EQ(w.lista.at(0).diaprev, kHoyPrev.addDays(6));
    EXPECT_EQ(w.dia->date(), kHoyPrev.addDays(6));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Fecha incorrecta"));

    // "Restaurar" brings every row back to what the forecast gave.
    w.IrAFila(1);
    // The second row is edited too, so the restore has changes to undo in both.
    w.ElegirOperario(1);
    w.CambiarCancelar(true);
    w.Restaurar();
    for (int i = 0; i < c.size(); ++i) {
        EXPECT_EQ(w.lista.at(i).diaprev, c.at(i).diaprev);
        // Zero means that no guard has been chosen in this window.
        EXPECT_EQ(w.lista.at(i).operarioreal, 0);
        EXPECT_EQ(w.lista.at(i).nombreoperario, c.at(i).nombreoperario);
        EXPECT_EQ(w.lista.at(i).comentarioprev, c.at(i).comentarioprev);
        EXPECT_FALSE(w.lista.at(i).cancelar);
    }
    // Restoring keeps the user on the row they were on.
    EXPECT_EQ(w.filaActual(), 1);
}

TEST_F(AjusteFestivos, SalirConYSinGuardarCambiaLasFilasListadas)
{
    // Acts as the user while the dialog is open, and is used twice with the same edits so that
    // only the final answer differs. The cast to a reference throws if some other dialog opens.
    // Pepe on 22 March meets no holiday, so the first row ends without a comment.
    const auto editar = [](QDialog& d) {
        auto& w = dynamic_cast<TFormAjusteFestivos&>(d);
        w.hoy = kHoyPrev;
        w.festivo = festivos();
        w.IrAFila(0);
        w.ElegirOperario(1);
        w.CambiarDia(kHoyPrev.addDays(4));
        w.IrAFila(1);
        w.ElegirOperario(2);
        w.CambiarCancelar(true);
        w.BSalirClick();
        return w.result();
    };
    // "Salir" answered No: nothing changes.
    dialogos().guiones << editar;
    dialogos().respuestas << 7;
    // False tells the caller that the work table was left as it was.
    EXPECT_FALSE(AjustarFestivosPrevision(nullptr, db(), BaseTemporal(), kHoyPrev, kHorizontePrev));
    QHash<int, TFilaSeguimiento> l = listadas();
    // All four rows are still there, including the one of the period already begun, which ends
    // inside the horizon.
    EXPECT_EQ(l.keys().size(), 4);
    EXPECT_EQ(l.value(1).value(QStringLiteral("diaprev")).toDate(), kHoyPrev.addDays(3));

    // Yes: the guard chosen for the first, the second deleted.
    dialogos().guiones << editar;
    dialogos().respuestas << 6;
    EXPECT_TRUE(AjustarFestivosPrevision(nullptr, db(), BaseTemporal(), kHoyPrev, kHorizontePrev));
    l = listadas();
    // A cancelled visit is removed from the work table, not marked.
    EXPECT_FALSE(l.contains(2));
    ASSERT_TRUE(l.contains(1));
    EXPECT_EQ(l.value(1).value(QStringLiteral("operario")).toInt(), 1);
    EXPECT_EQ(l.value(1).value(QStringLiteral("nombreoperario")).toString(), QStringLiteral("Pepe"));
    EXPECT_EQ(l.value(1).value(QStringLiteral("diaprev")).toDate(), kHoyPrev.addDays(4));
    // The row was "no asignado" in the window only; with a guard and a free day no reason is left
    // to store.
    EXPECT_EQ(l.value(1).value(QStringLiteral("comentarioprev")).toString(), QString());
    EXPECT_TRUE(l.contains(3));

    // Nothing to look at: no window.
    dialogos().limpiar();
    // Gives every remaining row a guard and takes away its comment, so no candidate is left.
    ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("update tmp_seguim_contratos set operario = 1, comentarioprev = null")));
    EXPECT_FALSE(AjustarFestivosPrevision(nullptr, db(), BaseTemporal(), kHoyPrev, kHorizontePrev));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
}

TEST_F(AjusteFestivos, LosFestivosDelClienteAntesQueLosDelOperario)
{
    cliente(1, QStringLiteral("Almacenes Sur"));
    const QDate sanJose(2026, 3, 19), fiesta(2026, 3, 24);
    // 19 March goes to both the client and guard 2 under different names, so the name returned
    // shows which of the two was consulted first.
    ASSERT_TRUE(GrabarDiasCalendario(db(), 2026, QStringLiteral("client"), 1, 6, {{sanJose, QStringLiteral("San José")}}).correcto);
    ASSERT_TRUE(GrabarDiasCalendario(db(), 2026, QStringLiteral("worker"), 2, 5,
                                     {{sanJose, QStringLiteral("Vacaciones")}, {fiesta, QStringLiteral("Vacaciones")}})
                    .correcto);
    const TBuscaFestivo f = BuscaFestivosBD(db());
    EXPECT_EQ(f(1, 2, sanJose), QStringLiteral("San José"));
    EXPECT_EQ(f(1, 2, fiesta), QStringLiteral("Vacaciones"));
    // The holiday of 24 March belongs to guard 2 alone, so guard 1 gets nothing.
    EXPECT_EQ(f(1, 1, fiesta), QString());
    EXPECT_EQ(f(1, 0, kHoyPrev.addDays(20)), QString());
}

// A visit of a third of an hour reads the same in the forecast and in the
// follow-up: minutes rounded from 30 seconds up, never cut.
TEST(DuracionesContratos, LasHorasSeRedondeanAlMinutoComoEnTodoElPrograma)
{
    // The values sit around the rounding edges. 0.99999 hours is 59.9994 minutes, which rounds to
    // 60 and must carry into "1h 00m"; 0.008 hours is 28.8 seconds and drops to zero, while 0.0084
    // is 30.24 seconds and counts as a minute. A negative time carries its sign once, in front of
    // the hours.
    const struct {
        double horas;
        const char* texto;
    } casos[] = {{0.3333, "0h 20m"}, {1.0 / 3.0, "0h 20m"}, {0.7, "0h 42m"}, {2.0, "2h 00m"}, {0.99999, "1h 00m"},
                 {0.0, "0h 00m"},    {-1.5, "-1h 30m"},       {100.25, "100h 15m"}, {0.008, "0h 00m"}, {0.0084, "0h 01m"}};
    for (const auto& c : casos)
        EXPECT_EQ(TextoHorasRedondeadas(c.horas), QString::fromUtf8(c.texto)) << c.horas;
}
