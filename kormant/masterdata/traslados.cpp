/*
 * Keeps, for ordered pairs of clients, a reference travel time with a margin in table journeys,
 * and compares it with the real trips stored in journeyhis. Times are fractions of a day
 * throughout and are rounded to whole minutes before they are stored or compared. The free
 * functions record trips, derive minimum, maximum and average from them and answer what a trip
 * should take. The window shows references and history in two trees; the selected node of the
 * reference tree is its state, Abrir reloads both trees and MostrarActual copies the selected pair
 * into the editors. cambiando_ silences the handlers while code, not the user, moves a selection.
 */
#include "kormant/masterdata/traslados.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/iconos_maestros.h"
#include "kormant/masterdata/turnos_modelo.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The one live window. The constructor sets it and the destructor clears it; the opening functions
// test it, and the bulk calculation reads its margin settings through it.
TFormTraslados* instancia_traslados = nullptr;
const QString kSeccionTraslados = QStringLiteral("FormTraslados");
// Origin nodes carry just the first role. Reading the second one from them gives 0, which is how
// the code tells an origin from a pair.
constexpr int kRolOrigTraslado = Qt::UserRole;
constexpr int kRolDestTraslado = Qt::UserRole + 1;
// One minute as a fraction of a day, the unit in which durations are kept.
constexpr double kMinutoDia = 1.0 / 1440;

QPushButton* BotonTraslados(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

// The display hides seconds, but the picker still holds them. The window uses this to store tiny
// values that look like 00:00.
QTimeEdit* SelectorTraslados(QWidget* padre, const char* nombre)
{
    auto* t = new QTimeEdit(padre);
    t->setObjectName(QString::fromLatin1(nombre));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}

// A null column counts as 0, and 0 is treated as "no value" by the callers that look for a
// reference.
double ValorDias(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// The expectation of one ordered pair, 0 when it has no usable row.
double EsperadoPar(int orig, int dest)
{
    QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select duration, margin from journeys where orig = ? and dest = ?"),
                           {orig, dest});
    // A row without a positive duration is ignored even if it has a margin. Otherwise both are
    // added: 30 minutes plus a margin of 5 give 35/1440.
    if (Siguiente(q) && ValorDias(q.value(0)) > 0)
        return RedondearDuracion(ValorDias(q.value(0)) + ValorDias(q.value(1)));
    return 0;
}

}  // namespace

// Rounds to the nearest whole minute, halves away from zero: 10 min 29 s gives 10 and 10 min 30 s
// gives 11. Negative values are mirrored, so -10.5 minutes gives -11.
double RedondearDuracion(double dias)
{
    // Written as a negated comparison so that NaN also enters here and comes out as 0.
    if (!(dias > 0))
        return dias < 0 ? -RedondearDuracion(-dias) : 0.0;
    // Half minutes often have no exact binary form once expressed as a fraction of a day. The tiny
    // 1e-9 makes a product that lands just below the half still round up.
    return std::floor(dias * 1440 + 0.5 + 1e-9) / 1440;
}

// Returns reference plus margin for the trip. The opposite direction is consulted when the direct
// one has no usable value and the configuration permits it. A result of 0 means that no
// expectation is known, and a database error gives the same.
double TrasladoEsperado(int orig, int dest)
{
    try {
        double r = EsperadoPar(orig, dest);
        if (r <= 0 && Configuracion().check_traslados_inversos)
            r = EsperadoPar(dest, orig);
        return r;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TrasladoEsperado:\r") + e.texto());
        return 0;
    }
}

// An expected time of 0 never counts as exceeded. Half a minute of slack keeps floating-point
// noise from separating equal minutes: against 35 expected, 35 is fine because it is below 35.5,
// while 36 is exceeded.
bool TrasladoExcedido(double observado, double esperado)
{
    return esperado > 0 && RedondearDuracion(observado) > RedondearDuracion(esperado) + kMinutoDia / 2;
}

void InsertarTrasladoHis(int orig, int dest, int worker, const QDateTime& datetime, double duracion, bool recalcular)
{
    // Origin and destination have to differ; a trip from a client to itself is reported as a
    // programming error and not stored.
    if (orig == dest) {
        AlertaProgramacion(QStringLiteral("Llamada a InsertarTrasladoHis con orig = dest:\rCódigo: ") + QString::number(orig));
        return;
    }
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        // Having no matching clause, the statement goes by the table's primary key: a trip with
        // the same key is overwritten, not added twice. The duration is stored in whole minutes.
        Ejecutar(db, QStringLiteral("update or insert into journeyhis (orig, dest, datetime, worker, duration) values (?, ?, ?, ?, ?)"),
                 {orig, dest, datetime, worker, RedondearDuracion(duracion)});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en InsertarTrasladoHis:\r") + e.texto());
        return;
    }
    // Reached only after the trip has been confirmed and its transaction object has gone out of
    // scope, since the recalculation opens its own. Callers storing many trips can pass false and
    // recalculate once at the end.
    if (recalcular)
        CalcularTrasladoMinMaxMed(orig, dest);
}

// Refreshes the four statistics of one pair from its recorded trips. The reference time and margin
// of an existing row are left as they are, so values set by hand survive.
void CalcularTrasladoMinMaxMed(int orig, int dest)
{
    try {
        QSqlDatabase db = ConexionPrincipal();
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select min(duration) as hismin, max(duration) as hismax, avg(duration) as hisavg, "
                                              "count(*) as hiscount from journeyhis where orig = ? and dest = ?"),
                               {orig, dest});
        double mn = 0, mx = 0, av = 0;
        int n = 0;
        // An aggregate without group by returns one row even when there are no trips: the three
        // times are then null and become 0, and the count is 0. A pair without history thus has
        // its statistics reset.
        if (Siguiente(q)) {
            mn = RedondearDuracion(ValorDias(q.value(0)));
            mx = RedondearDuracion(ValorDias(q.value(1)));
            av = RedondearDuracion(ValorDias(q.value(2)));
            n = q.value(3).toInt();
        }
        // The read is finished before the writing transaction starts.
        q.finish();
        Transaccion t(db);
        QSqlQuery u = Ejecutar(db,
                               QStringLiteral("update journeys set hismin = ?, hismax = ?, hisavg = ?, hiscount = ? where orig = ? and dest = ?"),
                               {mn, mx, av, n, orig, dest});
        // No row was updated, so the pair has no reference yet. One is created if there are trips
        // and the configuration allows it, with the average as reference and a percentage of it as
        // margin: at 20 percent, an average of 30 minutes gets a margin of 6.
        if (u.numRowsAffected() <= 0 && n > 0 && Configuracion().Check_traslados_crearauto)
            Ejecutar(db,
                     QStringLiteral("insert\ninto journeys (orig, dest, duration, margin, hismin, hismax, hisavg, hiscount)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {orig, dest, av, RedondearDuracion(Configuracion().traslado_margendef * av / 100), mn, mx, av, n});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CalcularTrasladoMinMaxMed:\r") + e.texto());
    }
}

// Replaces the reference, margin and statistics of every pair that has recorded trips, including
// references entered by hand. Pairs without trips do not appear in the grouping and stay
// untouched.
void CalcularTrasladoMinMaxMedTodos(const QString& campo, double margenMinimo, int porcentaje)
{
    QSqlDatabase db = ConexionPrincipal();
    struct Par {
        int orig, dest, cuenta;
        double mn, mx, av;
    };
    // The groups are first copied to memory, so the reading query is closed before the writes
    // begin.
    QList<Par> pares;
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select orig, dest, min(duration) as hismin, max(duration) as hismax,\n"
                                                  "avg(duration) as hisavg, count(*) as hiscount\nfrom journeyhis\n"
                                                  "group by orig, dest\norder by orig, dest"));
        // The record lists the count before the times while the query returns it last, hence
        // column 5 ahead of columns 2 to 4.
        while (Siguiente(q))
            pares.append({q.value(0).toInt(), q.value(1).toInt(), q.value(5).toInt(), RedondearDuracion(ValorDias(q.value(2))),
                          RedondearDuracion(ValorDias(q.value(3))), RedondearDuracion(ValorDias(q.value(4)))});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CalcularTrasladoMinMaxMedTodos:\r") + e.texto());
        return;
    }
    // The primary key decides between update and insert, so pairs without a reference get one here
    // whatever the automatic creation setting says.
    const QString sql = QStringLiteral("update or insert into journeys\n(orig, dest, duration, margin, hismin, hismax, hisavg, hiscount\n"
                                       ") values (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Par& p : pares) {
        // hismin and hismax are recognised in either case; any other name, hisavg included,
        // selects the average.
        const double r = campo.compare(QStringLiteral("hismin"), Qt::CaseInsensitive) == 0   ? p.mn
                         : campo.compare(QStringLiteral("hismax"), Qt::CaseInsensitive) == 0 ? p.mx
                                                                                              : p.av;
        // The larger of the percentage and the minimum wins. With 10 percent and a minimum of 5
        // minutes, a trip of 30 gives 3 and is raised to 5, while one of 80 gets 8.
        const double m = RedondearDuracion(std::max(porcentaje * r / 100, margenMinimo));
        // Each pair has its own transaction, so one that fails is reported and the rest are still
        // processed.
        try {
            Transaccion t(db);
            Ejecutar(db, sql, {p.orig, p.dest, r, m, p.mn, p.mx, p.av, p.cuenta});
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en CalcularTrasladoMinMaxMedTodos:\r") + e.texto() + QStringLiteral("\r\r") + sql);
        }
    }
}

void CalcularTrasladoMinMaxMedTodos(const QString& campo)
{
    // This form takes the margin rules from the open window, so it can only work while one exists.
    // Code without a window has to call the other overload with explicit values.
    TFormTraslados* f = TFormTraslados::Instancia();
    if (!f) {
        AlertaProgramacion(QStringLiteral("Llamada a CalcularTrasladoMinMaxMedTodos sin la pantalla de traslados."));
        return;
    }
    CalcularTrasladoMinMaxMedTodos(campo, RedondearDuracion(FraccionDia(f->margen_min->time())), f->margen_porcen->value());
}

// ---- the window ----

TFormTraslados* TFormTraslados::Instancia() { return instancia_traslados; }

TFormTraslados::TFormTraslados(QWidget* parent) : QDialog(parent)
{
    // Registered at the start, so Instancia already answers while the rest of the window is being
    // built.
    instancia_traslados = this;
    setObjectName(QStringLiteral("FormTraslados"));
    setWindowTitle(QStringLiteral("Traslados entre clientes"));
    resize(760, 520);
    auto* v = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas, 1);

    // References.
    auto* p1 = new QWidget;
    auto* h1 = new QHBoxLayout(p1);
    arbol_traslados = new QTreeWidget(p1);
    arbol_traslados->setObjectName(QStringLiteral("arbol_traslados"));
    arbol_traslados->setHeaderHidden(true);
    h1->addWidget(arbol_traslados, 1);
    auto* edicion = new QVBoxLayout;
    auto* g = new QGridLayout;
    combo_origen = new QComboBox(p1);
    combo_origen->setObjectName(QStringLiteral("combo_origen"));
    combo_destino = new QComboBox(p1);
    combo_destino->setObjectName(QStringLiteral("combo_destino"));
    traslado = SelectorTraslados(p1, "traslado");
    margen = SelectorTraslados(p1, "margen");
    g->addWidget(new QLabel(QStringLiteral("Origen:")), 0, 0);
    g->addWidget(combo_origen, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Destino:")), 1, 0);
    g->addWidget(combo_destino, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Traslado:")), 2, 0);
    g->addWidget(traslado, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Margen:")), 3, 0);
    g->addWidget(margen, 3, 1);
    edicion->addLayout(g);
    auto* historia = new QGroupBox(QStringLiteral("Histórico"), p1);
    auto* gh = new QGridLayout(historia);
    Label_num = new QLabel(historia);
    Label_num->setObjectName(QStringLiteral("Label_num"));
    Label_min = new QLabel(historia);
    Label_min->setObjectName(QStringLiteral("Label_min"));
    Label_max = new QLabel(historia);
    Label_max->setObjectName(QStringLiteral("Label_max"));
    Label_prom = new QLabel(historia);
    Label_prom->setObjectName(QStringLiteral("Label_prom"));
    BUsarMin = BotonTraslados(historia, "BUsarMin", QStringLiteral("Usar mínimo"));
    BUsarMax = BotonTraslados(historia, "BUsarMax", QStringLiteral("Usar máximo"));
    BUsarProm = BotonTraslados(historia, "BUsarProm", QStringLiteral("Usar promedio"));
    gh->addWidget(new QLabel(QStringLiteral("Traslados:")), 0, 0);
    gh->addWidget(Label_num, 0, 1);
    gh->addWidget(new QLabel(QStringLiteral("Mínimo:")), 1, 0);
    gh->addWidget(Label_min, 1, 1);
    gh->addWidget(BUsarMin, 1, 2);
    gh->addWidget(new QLabel(QStringLiteral("Máximo:")), 2, 0);
    gh->addWidget(Label_max, 2, 1);
    gh->addWidget(BUsarMax, 2, 2);
    gh->addWidget(new QLabel(QStringLiteral("Promedio:")), 3, 0);
    gh->addWidget(Label_prom, 3, 1);
    gh->addWidget(BUsarProm, 3, 2);
    BRecalcular = BotonTraslados(historia, "BRecalcular", QStringLiteral("Recalcular valores"));
    gh->addWidget(BRecalcular, 4, 0, 1, 3);
    edicion->addWidget(historia);
    auto* explicacion = new QLabel(QStringLiteral("Aquí puede consultar y definir manualmente los traslados entre sus clientes.\r\n"
                                                  "El margen es un plazo adicional de minutos sobre el traslado dentro del cual el "
                                                  "sistema no generará una alerta."),
                                   p1);
    explicacion->setWordWrap(true);
    edicion->addWidget(explicacion);
    auto* botones = new QHBoxLayout;
    BNuevo = BotonTraslados(p1, "BNuevo", QStringLiteral("Nuevo"));
    BEditar = BotonTraslados(p1, "BEditar", QStringLiteral("Editar"));
    BAceptar = BotonTraslados(p1, "BAceptar", QStringLiteral("Aceptar"));
    BEliminar = BotonTraslados(p1, "BEliminar", QStringLiteral("Eliminar"));
    for (QPushButton* b : {BNuevo, BEditar, BAceptar, BEliminar})
        botones->addWidget(b);
    edicion->addLayout(botones);
    edicion->addStretch(1);
    h1->addLayout(edicion, 1);
    paginas->addTab(p1, QStringLiteral("Valores actuales"));

    // History.
    auto* p2 = new QWidget;
    auto* h2 = new QHBoxLayout(p2);
    arbol_historico = new QTreeWidget(p2);
    arbol_historico->setObjectName(QStringLiteral("arbol_historico"));
    arbol_historico->setHeaderHidden(true);
    h2->addWidget(arbol_historico, 1);
    panel_historico = new QGroupBox(QStringLiteral("Modo para fijar la nueva referencia"), p2);
    panel_historico->setObjectName(QStringLiteral("panel_historico"));
    auto* vp = new QVBoxLayout(panel_historico);
    tipoValor = new QButtonGroup(panel_historico);
    const char* const modos[] = {"Usar la media de los tiempos de traslado obtenidos", "Usar el mínimo de los tiempos reales obtenidos",
                                 "Usar el MÁXIMO de los tiempos reales obtenidos"};
    // The button ids are the positions 0 average, 1 minimum and 2 maximum. The table in
    // BCalcularClick and the value stored in the settings both depend on this order.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(modos[i]), panel_historico);
        r->setObjectName(QStringLiteral("tipoValor%1").arg(i));
        tipoValor->addButton(r, i);
        vp->addWidget(r);
    }
    tipoValor->button(0)->setChecked(true);
    auto* margenes = new QGroupBox(QStringLiteral("Cálculo de los márgenes"), panel_historico);
    auto* gm = new QGridLayout(margenes);
    margen_min = SelectorTraslados(margenes, "margen_min");
    margen_min->setTime(QTime(0, 5));
    margen_porcen = new QSpinBox(margenes);
    margen_porcen->setObjectName(QStringLiteral("margen_porcen"));
    margen_porcen->setRange(5, 50);
    // The configured percentage is brought into the 5 to 50 range of the spin box. A value stored
    // by an earlier session may replace it further down.
    margen_porcen->setValue(std::clamp(Configuracion().traslado_margendef, 5, 50));
    gm->addWidget(new QLabel(QStringLiteral("Margen mínimo")), 0, 0);
    gm->addWidget(margen_min, 0, 1);
    gm->addWidget(new QLabel(QStringLiteral("Fijar al")), 1, 0);
    gm->addWidget(margen_porcen, 1, 1);
    gm->addWidget(new QLabel(QStringLiteral("% del tiempo de traslado")), 1, 2);
    vp->addWidget(margenes);
    BCalcular = BotonTraslados(panel_historico, "BCalcular", QStringLiteral("Calcular traslados a partir de los tiempos reales obtenidos"));
    vp->addWidget(BCalcular);
    vp->addStretch(1);
    h2->addWidget(panel_historico);
    paginas->addTab(p2, QStringLiteral("Tiempos reales obtenidos"));

    auto* pie = new QHBoxLayout;
    BImprimir = BotonTraslados(this, "BImprimir", QStringLiteral("Imprimir"));
    BSalir = BotonTraslados(this, "BSalir", QStringLiteral("Salir"));
    pie->addWidget(BImprimir);
    pie->addStretch(1);
    pie->addWidget(BSalir);
    v->addLayout(pie);

    // Picker rules: nothing that reads as 0 minutes stays as 00:00:00.
    connect(traslado, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // Two values may stay although they round to 0 minutes: one second, set here, and one
        // millisecond, with which MostrarActual marks a missing time. Anything else below half a
        // minute becomes one second. Both look like 00:00 and both are refused by BAceptarClick.
        if (RedondearDuracion(FraccionDia(t)) <= 0 && t != QTime(0, 0, 1) && t != QTime(0, 0, 0, 1))
            traslado->setTime(QTime(0, 0, 1));
    });
    connect(margen, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // Only the exact zero is replaced, so the millisecond MostrarActual uses for a missing
        // margin remains.
        if (t == QTime(0, 0))
            margen->setTime(QTime(0, 0, 1));
    });
    connect(margen_min, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        // Here zero is not accepted at all: the minimum margin is at least one minute, so
        // calculated margins are too.
        if (RedondearDuracion(FraccionDia(t)) <= 0)
            margen_min->setTime(QTime(0, 1));
    });
    connect(arbol_traslados, &QTreeWidget::currentItemChanged, this, [this] {
        // While Abrir or MoverA work on the tree they call MostrarActual themselves when done; the
        // guard avoids a query for each step in between.
        if (!cambiando_)
            MostrarActual();
    });
    connect(arbol_historico, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
        // The item is null when the tree loses its current node, as during a clear.
        if (cambiando_ || !it)
            return;
        const int o = it->data(0, kRolOrigTraslado).toInt(), d = it->data(0, kRolDestTraslado).toInt();
        // Origin nodes have no destination and are ignored. Pair and trip nodes carry both codes,
        // so either takes the reference tree to the same pair; if its origin has no references,
        // nothing moves.
        if (d > 0)
            MoverA(o, d);
    });
    connect(combo_origen, &QComboBox::currentIndexChanged, this, [this](int) {
        // The destination list leaves out the chosen origin.
        const int o = combo_origen->currentData().toInt();
        // The rows are hidden, not removed, so findData still finds every client. With no origin
        // chosen, o is 0 and they are all shown again.
        if (auto* lista = qobject_cast<QListView*>(combo_destino->view()))
            for (int i = 0; i < combo_destino->count(); ++i)
                lista->setRowHidden(i, o > 0 && combo_destino->itemData(i).toInt() == o);
        // Hiding a row does not deselect it, so a destination equal to the new origin has to be
        // cleared separately.
        if (combo_destino->currentData().toInt() == o && o > 0)
            combo_destino->setCurrentIndex(-1);
    });
    connect(paginas, &QTabWidget::currentChanged, this, [this](int p) { CambioPagina(p); });
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BEditar, &QPushButton::clicked, this, [this] { BEditarClick(); });
    connect(BUsarMin, &QPushButton::clicked, this, [this] { BUsarClick(0); });
    connect(BUsarMax, &QPushButton::clicked, this, [this] { BUsarClick(1); });
    connect(BUsarProm, &QPushButton::clicked, this, [this] { BUsarClick(2); });
    connect(BRecalcular, &QPushButton::clicked, this, [this] { BRecalcularClick(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BCalcular, &QPushButton::clicked, this, [this] { BCalcularClick(); });
    connect(BImprimir, &QPushButton::clicked, this, [] { MostrarMensaje(QStringLiteral("EN CONSTRUCCION ..."), 1, 0); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // The stored choices replace the configuration's default percentage.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, kSeccionTraslados);
    // Changing the page would call CambioPagina before the trees are loaded; the guard holds it
    // back. The stored number is limited to the two existing pages.
    cambiando_ = true;
    paginas->setCurrentIndex(std::clamp(ini.leerEntero(kSeccionTraslados, QStringLiteral("PageIndex"), 0), 0, 1));
    cambiando_ = false;
    // button() returns null for an id that does not exist, in which case the average set above
    // stays selected.
    if (QAbstractButton* b = tipoValor->button(ini.leerEntero(kSeccionTraslados, QStringLiteral("tipoValor"), 0)))
        b->setChecked(true);
    // The spin box limits what it is given to its own range, so a stored 80 becomes 50. If the
    // setting is absent, the current value is kept.
    margen_porcen->setValue(ini.leerEntero(kSeccionTraslados, QStringLiteral("margen_porcen"), margen_porcen->value()));
    // An empty or malformed text gives an invalid time and the default of five minutes remains.
    const QTime mm = QTime::fromString(ini.leer(kSeccionTraslados, QStringLiteral("margen_min")), QStringLiteral("HH:mm"));
    if (mm.isValid())
        margen_min->setTime(mm);
    // The combos must be filled before Abrir, because showing a pair looks its codes up in them.
    LlenarCombos();
    Abrir();
}

TFormTraslados::~TFormTraslados()
{
    // The pointer is cleared only if it still refers to this window, after which another one can
    // be opened.
    if (instancia_traslados == this)
        instancia_traslados = nullptr;
}

// Accepting, rejecting and closing a QDialog all come through done, so the position and choices
// are stored whichever way the window ends. The base call comes last, once the settings are
// written.
void TFormTraslados::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionTraslados);
    ini.escribirEntero(kSeccionTraslados, QStringLiteral("PageIndex"), paginas->currentIndex());
    ini.escribirEntero(kSeccionTraslados, QStringLiteral("tipoValor"), tipoValor->checkedId());
    ini.escribirEntero(kSeccionTraslados, QStringLiteral("margen_porcen"), margen_porcen->value());
    ini.escribir(kSeccionTraslados, QStringLiteral("margen_min"), margen_min->time().toString(QStringLiteral("HH:mm")));
    ini.guardar();
    QDialog::done(r);
}

// A filter of 0 or less lets everything pass. A dest of 0 asks about the origin alone, which is
// how the trees decide whether to create a top-level node.
bool TFormTraslados::Admitido(int orig, int dest) const
{
    return (filtroOrig_ <= 0 || orig == filtroOrig_) && (filtroDest_ <= 0 || dest <= 0 || dest == filtroDest_);
}

// Limits the combos and both trees to one origin and one destination. The filters must be set
// before the two loads, since both read them.
void TFormTraslados::Restringir(int orig, int dest)
{
    filtroOrig_ = orig;
    filtroDest_ = dest;
    LlenarCombos();
    Abrir();
}

void TFormTraslados::LlenarCombos()
{
    // With signals blocked, filling does not run the handler that hides the origin among the
    // destinations. It runs when a pair is set later.
    const QSignalBlocker b1(combo_origen), b2(combo_destino);
    combo_origen->clear();
    combo_destino->clear();
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name\nfrom clients\nwhere disabled = 'F'\norder by name"));
        while (Siguiente(q)) {
            const int c = q.value(0).toInt();
            // Each combo has its own filter, so a client may be offered as origin and not as
            // destination, or the reverse.
            if (filtroOrig_ <= 0 || c == filtroOrig_)
                combo_origen->addItem(TextoBD(q.value(1)), c);
            if (filtroDest_ <= 0 || c == filtroDest_)
                combo_destino->addItem(TextoBD(q.value(1)), c);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    // The first client added becomes current by itself; both combos are left without a choice.
    combo_origen->setCurrentIndex(-1);
    combo_destino->setCurrentIndex(-1);
}

// Reloads both trees and returns to the pair that was selected. Pairs that involve a disabled
// client are left out, though their rows stay in the table.
void TFormTraslados::Abrir()
{
    // Read before the tree is cleared, since the selection is lost with its nodes.
    const int o = OrigenActual(), d = DestinoActual();
    // From here to the end of the load, selection changes caused by clearing and filling do not
    // reach the handlers of either tree.
    cambiando_ = true;
    arbol_traslados->clear();
    try {
        QSqlDatabase db = ConexionPrincipal();
        QSqlQuery q = Ejecutar(db, QStringLiteral("select distinct j.orig, c.name\nfrom journeys j\njoin clients c on j.orig = c.code\n"
                                                  "where c.disabled = 'F'\norder by c.name"));
        while (Siguiente(q)) {
            const int orig = q.value(0).toInt();
            if (!Admitido(orig, 0))
                continue;
            auto* it = new QTreeWidgetItem(arbol_traslados);
            it->setText(0, TextoBD(q.value(1)));
            it->setData(0, kRolOrigTraslado, orig);
            it->setIcon(0, IconoClienteMaestros());
            QSqlQuery h = Ejecutar(db,
                                   QStringLiteral("select j.orig, j.dest, j.duration, j.margin,\nj.hismin, j.hismax, j.hisavg, j.hiscount,\n"
                                                  "c.name\nfrom journeys j\njoin clients c on j.dest = c.code\nwhere j.orig = ?\n"
                                                  "and j.orig <> j.dest\nand c.disabled = 'F'\norder by c.name"),
                                   {orig});
            while (Siguiente(h)) {
                const int dest = h.value(1).toInt();
                if (!Admitido(orig, dest))
                    continue;
                auto* hijo = new QTreeWidgetItem(it);
                hijo->setText(0, TextoBD(h.value(8)));
                // The pair node repeats the origin's code, so OrigenActual can read it directly
                // without going up to the parent.
                hijo->setData(0, kRolOrigTraslado, orig);
                hijo->setData(0, kRolDestTraslado, dest);
                hijo->setIcon(0, IconoTramoMaestros());
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    arbol_traslados->expandAll();
    AbrirHistorico();
    cambiando_ = false;
    // MoverA already refreshes the editors when it finds the origin. Otherwise they still have to
    // be refreshed here, to remove what belonged to the old selection.
    if (!MoverA(o, d))
        MostrarActual();
}

// Builds three levels: origin, destination with its current reference, and single trips. It relies
// on the caller having set cambiando_, because it changes the tree without guarding itself.
void TFormTraslados::AbrirHistorico()
{
    arbol_historico->clear();
    try {
        QSqlDatabase db = ConexionPrincipal();
        QSqlQuery q = Ejecutar(db, QStringLiteral("select distinct h.orig, c.name\nfrom journeyhis h\njoin clients c on h.orig = c.code\n"
                                                  "where c.disabled = 'F'\norder by c.name"));
        while (Siguiente(q)) {
            const int orig = q.value(0).toInt();
            if (!Admitido(orig, 0))
                continue;
            auto* it = new QTreeWidgetItem(arbol_historico);
            it->setText(0, TextoBD(q.value(1)));
            it->setData(0, kRolOrigTraslado, orig);
            it->setIcon(0, IconoClienteMaestros());
            // The left join keeps pairs that have trips but no reference, so they can be seen and
            // given one.
            QSqlQuery d = Ejecutar(db,
                                   QStringLiteral("select distinct h.orig, h.dest, j.duration, j.margin,\nc.name\nfrom journeyhis h\n"
                                                  "left join journeys j on h.orig = j.orig and h.dest = j.dest\n"
                                                  "join clients c on h.dest = c.code\nwhere h.orig = ?\nand h.orig <> h.dest\n"
                                                  "and c.disabled = 'F'\norder by c.name"),
                                   {orig});
            while (Siguiente(d)) {
                const int dest = d.value(1).toInt();
                if (!Admitido(orig, dest))
                    continue;
                const double ref = ValorDias(d.value(2)), mg = ValorDias(d.value(3));
                // Without a reference there is nothing to compare with, so the trips of this pair
                // get the "no data" icon and not a warning.
                const bool sinReferencia = d.value(2).isNull() || ref <= 0;
                auto* par = new QTreeWidgetItem(it);
                par->setText(0, TextoBD(d.value(4)) + QStringLiteral("  [Actual: ") + formato_hhmm(ref) + QStringLiteral(" + ")
                                    + formato_hhmm(mg) + QStringLiteral("]"));
                par->setData(0, kRolOrigTraslado, orig);
                par->setData(0, kRolDestTraslado, dest);
                par->setIcon(0, IconoTramoMaestros());
                QSqlQuery r = Ejecutar(db,
                                       QStringLiteral("select h.datetime, h.duration, h.worker,\nw.name\nfrom journeyhis h\n"
                                                      "join workers w on h.worker = w.code\nwhere h.orig = ?\nand h.dest = ?\n"
                                                      "and h.orig <> h.dest\norder by w.name, datetime"),
                                       {orig, dest});
                while (Siguiente(r)) {
                    const double dur = ValorDias(r.value(1));
                    auto* obs = new QTreeWidgetItem(par);
                    obs->setText(0, FechaHoraBD(r.value(0)).toString(QStringLiteral("dd/MM/yy HH:mm")) + QStringLiteral("  ")
                                        + formato_hhmm(dur) + QStringLiteral("  ") + TextoBD(r.value(3)));
                    // Trips carry the codes of their pair, so selecting one leads to the same
                    // reference as selecting the pair.
                    obs->setData(0, kRolOrigTraslado, orig);
                    obs->setData(0, kRolDestTraslado, dest);
                    // The limit is reference plus margin: with 30 and 5, a trip of 35 minutes
                    // keeps the normal icon and one of 36 gets the warning.
                    obs->setIcon(0, sinReferencia                                  ? IconoSinDatoMaestros()
                                    : TrasladoExcedido(dur, RedondearDuracion(ref + mg)) ? IconoAvisoMaestros()
                                                                                       : IconoTramoMaestros());
                }
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    // Only the origins are opened: the pairs are visible and their trips stay folded.
    arbol_historico->expandToDepth(0);
}

// Selects a pair in the reference tree and loads it into the editors. If the origin exists but the
// destination does not, the origin is selected and the result is still true; false means the
// origin was not found and nothing changed.
bool TFormTraslados::MoverA(int orig, int dest)
{
    for (int i = 0; i < arbol_traslados->topLevelItemCount(); ++i) {
        QTreeWidgetItem* o = arbol_traslados->topLevelItem(i);
        if (orig <= 0 || o->data(0, kRolOrigTraslado).toInt() != orig)
            continue;
        QTreeWidgetItem* destino = o;
        for (int j = 0; dest > 0 && j < o->childCount(); ++j)
            if (o->child(j)->data(0, kRolDestTraslado).toInt() == dest)
                destino = o->child(j);
        // The signal is silenced and MostrarActual called once by hand. This also refreshes the
        // editors when the node was already current, a case in which no signal would come.
        cambiando_ = true;
        arbol_traslados->setCurrentItem(destino);
        cambiando_ = false;
        MostrarActual();
        return true;
    }
    return false;
}

// Works for origin and pair nodes, as both hold the origin's code; 0 means that nothing is
// selected.
int TFormTraslados::OrigenActual() const
{
    QTreeWidgetItem* it = arbol_traslados->currentItem();
    return it ? it->data(0, kRolOrigTraslado).toInt() : 0;
}

// Gives 0 for an origin node as well as for no selection, so a positive value means that a pair is
// selected.
int TFormTraslados::DestinoActual() const
{
    QTreeWidgetItem* it = arbol_traslados->currentItem();
    return it ? it->data(0, kRolDestTraslado).toInt() : 0;
}

void TFormTraslados::PonerPar(int orig, int dest)
{
    // The origin goes first because its handler may clear a destination equal to it. Codes that
    // are not in the lists, such as disabled or filtered clients, leave the combo empty.
    combo_origen->setCurrentIndex(orig > 0 ? combo_origen->findData(orig) : -1);
    combo_destino->setCurrentIndex(dest > 0 ? combo_destino->findData(dest) : -1);
}

// Switches the time editors and the history buttons; the client combos are handled by the callers.
// BEliminarClick takes an enabled traslado to mean that an edit is in progress.
void TFormTraslados::HabilitarEdicion(bool si)
{
    for (QWidget* w : {static_cast<QWidget*>(traslado), static_cast<QWidget*>(margen), static_cast<QWidget*>(BUsarMin),
                       static_cast<QWidget*>(BUsarMax), static_cast<QWidget*>(BUsarProm), static_cast<QWidget*>(BRecalcular)})
        w->setEnabled(si);
}

// Puts the window back to viewing the selected node: the combos and editors are locked and, for a
// pair, its stored values are loaded again. Calling it therefore discards an unfinished edit.
void TFormTraslados::MostrarActual()
{
    const int o = OrigenActual(), d = DestinoActual();
    // Emptied first, so that BUsarClick cannot offer the history of the previous pair if the query
    // finds nothing or fails.
    actual_ = Historia();
    combo_origen->setEnabled(false);
    combo_destino->setEnabled(false);
    HabilitarEdicion(false);
    if (o > 0 && d > 0) {
        try {
            QSqlQuery q = Ejecutar(ConexionPrincipal(),
                                   QStringLiteral("select duration, margin, hismin, hismax, hisavg, hiscount from journeys "
                                                  "where orig = ? and dest = ?"),
                                   {o, d});
            if (Siguiente(q))
                actual_ = {ValorDias(q.value(0)), ValorDias(q.value(1)), ValorDias(q.value(2)),
                           ValorDias(q.value(3)), ValorDias(q.value(4)), q.value(5).toInt()};
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormTraslados:\r") + e.texto());
        }
        PonerPar(o, d);
        // A missing time is shown as one millisecond: it reads 00:00, passes the picker rule and
        // rounds to 0, so it cannot be accepted until the user enters a real value.
        traslado->setTime(actual_.duracion > 0 ? HoraDeFraccion(actual_.duracion) : QTime(0, 0, 0, 1));
        margen->setTime(actual_.margen > 0 ? HoraDeFraccion(actual_.margen) : QTime(0, 0, 0, 1));
        Label_num->setText(QString::number(actual_.cuenta));
        Label_min->setText(formato_hhmm(actual_.hismin));
        Label_max->setText(formato_hhmm(actual_.hismax));
        Label_prom->setText(formato_hhmm(actual_.hisavg));
        MoverHistorico(o, d);
    } else {
        PonerPar(o, 0);
        for (QLabel* l : {Label_num, Label_min, Label_max, Label_prom})
            l->clear();
        // With an origin alone the history tree moves to the same origin, without a destination.
        if (o > 0)
            MoverHistorico(o, 0);
    }
}

// Makes the history tree follow the reference tree. If the origin has no trips its selection stays
// where it was; if only the destination is missing, the origin is selected.
void TFormTraslados::MoverHistorico(int orig, int dest)
{
    for (int i = 0; i < arbol_historico->topLevelItemCount(); ++i) {
        QTreeWidgetItem* o = arbol_historico->topLevelItem(i);
        if (o->data(0, kRolOrigTraslado).toInt() != orig)
            continue;
        QTreeWidgetItem* destino = o;
        for (int j = 0; dest > 0 && j < o->childCount(); ++j)
            if (o->child(j)->data(0, kRolDestTraslado).toInt() == dest)
                destino = o->child(j);
        // The guard breaks a circle: selecting in the history calls MoverA, which comes back here
        // through MostrarActual. The earlier value is restored, not set to false, because the
        // caller may be under the guard itself.
        const bool antes = cambiando_;
        cambiando_ = true;
        arbol_historico->setCurrentItem(destino);
        cambiando_ = antes;
        return;
    }
}

// Searches the loaded tree and not the database, so the answer depends on the filters and is as
// recent as the last load.
bool TFormTraslados::HayHistoria(int orig, int dest) const
{
    for (int i = 0; i < arbol_historico->topLevelItemCount(); ++i) {
        QTreeWidgetItem* o = arbol_historico->topLevelItem(i);
        if (o->data(0, kRolOrigTraslado).toInt() == orig)
            for (int j = 0; j < o->childCount(); ++j)
                if (o->child(j)->data(0, kRolDestTraslado).toInt() == dest)
                    return true;
    }
    return false;
}

void TFormTraslados::CambioPagina(int pagina)
{
    // Page 1 is the history. The notice is skipped while the constructor restores the stored page.
    if (cambiando_ || pagina != 1)
        return;
    const int o = OrigenActual(), d = DestinoActual();
    // Given only when a complete pair is selected; on an origin there is no single pair to speak
    // of.
    if (o > 0 && d > 0 && !HayHistoria(o, d))
        MostrarMensaje(QStringLiteral("No hay traslados reales entre estos dos clientes."), 1, 0);
}

// Starts a new pair with 30 minutes and a margin of 5 as initial values and opens the client
// combos. The tree selection is not touched, so pressing Eliminar at this point returns to the
// selected node.
void TFormTraslados::BNuevoClick()
{
    traslado->setTime(QTime(0, 30));
    margen->setTime(QTime(0, 5));
    combo_origen->setEnabled(true);
    combo_destino->setEnabled(true);
    combo_origen->setCurrentIndex(-1);
    combo_destino->setCurrentIndex(-1);
    traslado->setEnabled(true);
    margen->setEnabled(true);
}

void TFormTraslados::BEditarClick()
{
    // Only a complete pair can be edited. The combos stay locked, so an edit cannot turn into a
    // change of clients.
    if (OrigenActual() <= 0 || DestinoActual() <= 0)
        return;
    HabilitarEdicion(true);
    traslado->setFocus();
}

// Proposes a value from the history: 0 is the minimum, 1 the maximum and anything else the
// average. It fills the pickers and saves nothing; that is left to BAceptarClick.
void TFormTraslados::BUsarClick(int cual)
{
    const double v = cual == 0 ? actual_.hismin : cual == 1 ? actual_.hismax : actual_.hisavg;
    if (!(v > 0))
        return;
    traslado->setTime(HoraDeFraccion(v));
    // The margin is a tenth of the time but at least five minutes: 30 minutes would give 3 and
    // gets 5, while 80 gets 8.
    margen->setTime(HoraDeFraccion(std::max(v / 10, 5 * kMinutoDia)));
}

void TFormTraslados::BRecalcularClick()
{
    // The pair comes from the combos; an empty combo gives 0 and ends the action.
    const int o = combo_origen->currentData().toInt(), d = combo_destino->currentData().toInt();
    if (o <= 0 || d <= 0)
        return;
    CalcularTrasladoMinMaxMed(o, d);
    // Reloading shows the new statistics but also locks the editors and restores the stored times,
    // so editing is switched on again at the end.
    Abrir();
    MoverA(o, d);
    BEditarClick();
}

void TFormTraslados::BAceptarClick()
{
    const int o = combo_origen->currentIndex() >= 0 ? combo_origen->currentData().toInt() : 0;
    // An empty combo counts as client 0, which the check below refuses.
    const int d = combo_destino->currentIndex() >= 0 ? combo_destino->currentData().toInt() : 0;
    if (o <= 0 || d <= 0) {
        MostrarMensaje(QStringLiteral("No puede dejar ningún campo de cliente vacio"), 3, 0);
        return;
    }
    const double t = RedondearDuracion(FraccionDia(traslado->time()));
    const double m = RedondearDuracion(FraccionDia(margen->time()));
    // Checked after rounding, so both the time and the margin must reach at least one whole
    // minute. The one-second and one-millisecond values that look like 00:00 are turned away here.
    if (t <= 0 || m <= 0 || o == d) {
        MostrarMensaje(QStringLiteral("Los tiempos son nulos o son incorrectos."), 1, 0);
        return;
    }
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion tr(db);
        // Only the time and margin are listed, so when the pair already exists its statistics
        // remain as they were.
        Ejecutar(db, QStringLiteral("update or insert into journeys(orig, dest, duration, margin) values (?, ?, ?, ?)"), {o, d, t, m});
        tr.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BAceptarClick:\r") + e.texto());
        // On failure the window is not reloaded, so the typed values stay available for another
        // attempt.
        return;
    }
    Abrir();
    // After a new pair is saved the old selection is the one Abrir restores; this moves to the
    // pair just stored.
    MoverA(o, d);
}

void TFormTraslados::BEliminarClick()
{
    const int o = combo_origen->currentData().toInt(), d = combo_destino->currentData().toInt();
    // An enabled time picker means that an edit or a new pair is open. The button then acts as a
    // cancel and deletes nothing.
    if (traslado->isEnabled()) {
        MostrarActual();   // only the edit is discarded
        return;
    }
    if (o <= 0 || d <= 0)
        return;
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 3) != 6)
        return;
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion tr(db);
        // Just the reference is removed. The recorded trips stay in journeyhis, so the pair can
        // still appear in the history tree, now without a reference.
        Ejecutar(db, QStringLiteral("delete from journeys where orig = ? and dest = ?"), {o, d});
        tr.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BEliminarClick:\r") + e.texto());
        return;
    }
    // The deleted pair is no longer found, so the selection falls back to its origin if that still
    // has other destinations.
    Abrir();
}

void TFormTraslados::BCalcularClick()
{
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 1) != 6)
        return;
    // Kept so that the selection can be restored after the reload. The calculation itself does not
    // use it: it covers every pair with trips.
    const int o = OrigenActual(), d = DestinoActual();
    // The wait cursor and the disabled panel cover the whole calculation and are undone in reverse
    // order before the trees are reloaded.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    panel_historico->setEnabled(false);
    // Same order as the radio buttons, which differs from the one used by BUsarClick. With no
    // button checked the id is -1 and the clamp turns it into the average.
    static const char* const campos[] = {"hisavg", "hismin", "hismax"};
    CalcularTrasladoMinMaxMedTodos(QString::fromLatin1(campos[std::clamp(tipoValor->checkedId(), 0, 2)]));
    panel_historico->setEnabled(true);
    QApplication::restoreOverrideCursor();
    Abrir();
    MoverA(o, d);
}

// ---- opening ----

namespace {

// The instance pointer holds one window at a time, so the opening functions ask here before
// creating another. A true result means that the user has been told and the caller should stop.
bool TrasladosYaAbierta()
{
    if (!TFormTraslados::Instancia())
        return false;
    MostrarMensaje(QStringLiteral("La pantalla de traslados ya está activa."), 1, 0);
    return true;
}

// Making the active modal window the parent keeps the new dialog in front of it; with none active
// the result is null and the dialog has no parent.
QWidget* DuenoTraslados() { return QApplication::activeModalWidget(); }

}  // namespace

void EditarTraslado(int orig, int dest)
{
    if (TrasladosYaAbierta())
        return;
    TFormTraslados f(DuenoTraslados());
    f.setWindowTitle(QStringLiteral("Editar traslado"));
    // The steps have an order: the restriction reloads the trees, MoverA selects the pair and
    // locks the editors, and BEditarClick unlocks them. If the pair has no reference, MoverA finds
    // at most the origin and the window stays in viewing mode.
    f.Restringir(orig, dest);
    // The bulk calculation affects every pair, so it is not offered while a single one is being
    // edited.
    f.panel_historico->setEnabled(false);
    f.MoverA(orig, dest);
    f.BEditarClick();
    ServicioDialogos::actual().ejecutar(f);
}

void DefinirTraslado(int orig, int dest)
{
    if (TrasladosYaAbierta())
        return;
    // Done before the window is created, so that it loads up-to-date statistics. Depending on the
    // configuration this may already create the reference.
    CalcularTrasladoMinMaxMed(orig, dest);
    TFormTraslados f(DuenoTraslados());
    f.setWindowTitle(QStringLiteral("Definir traslado"));
    f.Restringir(orig, dest);
    f.panel_historico->setEnabled(false);
    f.MoverA(orig, dest);
    f.BNuevoClick();
    // BNuevoClick empties both combos, so the pair has to be filled in after it and not before.
    f.PonerPar(orig, dest);
    ServicioDialogos::actual().ejecutar(f);
}

void AbrirVentanaTraslados(QWidget* owner)
{
    if (TrasladosYaAbierta())
        return;
    TFormTraslados f(owner);
    ServicioDialogos::actual().ejecutar(f);
}
