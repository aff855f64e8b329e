/*
 * Runs a five-page dialog in which a work shift is created or edited: general data, time segments,
 * cut hours, alarm limits and a summary. The controls hold what the user types, while modelo holds
 * the segments, the cut hours and the per-day limits; the trees are redrawn from modelo after it
 * changes. BSiguienteClick checks a page before leaving it and prepares the next one, and on the
 * last page it accepts the dialog. A caller can fill the form with Cargar and collect the result
 * with Datos; nothing is stored from here.
 */
#include "kormant/masterdata/form_asistente_turnos.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/dialogos_turnos.h"
#include "kormant/masterdata/iconos_maestros.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "platform/dialogos.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The wizard's error when a segment starts and ends at the same time.
const QString kTextoHorasMalAsistente = QStringLiteral("La hora de inicio y la hora de fin del tramo no pueden ser iguales.");

// Time picker that does not stay at midnight: a value of 00:00 is moved on to 00:00:01, which the
// HH:mm format still displays as 00:00. All four pickers of the wizard come from here, so code
// reading them gets one second past midnight where the user sees 00:00.
QTimeEdit* SelectorAsistente(QWidget* padre, const char* nombre)
{
    auto* t = new QTimeEdit(QTime(0, 0, 1), padre);
    t->setObjectName(QString::fromLatin1(nombre));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    // The setTime inside the handler emits timeChanged again, but with 00:00:01, which fails the
    // comparison, so the nesting stops after one extra call.
    QObject::connect(t, &QTimeEdit::timeChanged, t, [t](const QTime& v) {
        if (v == QTime(0, 0))
            t->setTime(QTime(0, 0, 1));
    });
    return t;
}

QPushButton* BotonAsistente(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

QTreeWidget* ArbolAsistente(QWidget* padre, const char* nombre)
{
    auto* a = new QTreeWidget(padre);
    a->setObjectName(QString::fromLatin1(nombre));
    a->setHeaderHidden(true);
    a->setRootIsDecorated(false);
    return a;
}

// Adds one top-level row per node, in list order, so the row index equals the index in the list.
// BQuitarTramoClick, BEditarHLimiteClick and the double-click handler depend on that match;
// sorting or grouping the rows would make them act on the wrong node. Clearing the tree also drops
// its current row.
void LlenarArbolAsistente(QTreeWidget* arbol, const QList<NodoTurno>& nodos)
{
    arbol->clear();
    for (const NodoTurno& n : nodos) {
        auto* it = new QTreeWidgetItem(arbol);
        it->setText(0, n.Texto());
        it->setIcon(0, n.esCorte() ? IconoCorteMaestros() : IconoTramoMaestros());
    }
}

}  // namespace

// Builds the pages in the order in which BSiguienteClick numbers them, 0 for general data to 4 for
// the summary. A page added or moved here needs the same change in that switch. Object names are
// set throughout because findChild looks up at least the two alarm labels by them.
TFormAsistenteTurnos::TFormAsistenteTurnos(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAsistenteTurnos"));
    setWindowTitle(QStringLiteral("Asistente para la creación de turnos"));
    auto* v = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas, 1);

    // 1. General data.
    auto* p1 = new QWidget;
    auto* g1 = new QGridLayout(p1);
    g1->addWidget(new QLabel(QStringLiteral("Nombre del turno:")), 0, 0);
    nombre = new QLineEdit;
    nombre->setObjectName(QStringLiteral("nombre"));
    nombre->setMaxLength(60);
    g1->addWidget(nombre, 0, 1);
    g1->addWidget(new QLabel(QStringLiteral("Observaciones:")), 1, 0, Qt::AlignTop);
    observ = new QPlainTextEdit;
    observ->setObjectName(QStringLiteral("observ"));
    g1->addWidget(observ, 1, 1);
    check_partida = new QCheckBox(QStringLiteral("El turno tiene jornada partida."));
    check_partida->setObjectName(QStringLiteral("check_partida"));
    check_noche = new QCheckBox(QStringLiteral("El turno requiere trabajar a las 12 de la noche."));
    check_noche->setObjectName(QStringLiteral("check_noche"));
    Check_horassemana = new QCheckBox(QStringLiteral("Asignar a este turno un mínimo de horas semanales"));
    Check_horassemana->setObjectName(QStringLiteral("Check_horassemana"));
    horassemana = new QSpinBox;
    horassemana->setObjectName(QStringLiteral("horassemana"));
    // QSpinBox clamps to this range, so a stored value above 100 given to Cargar would show as 100
    // and come back as 100 from Datos.
    horassemana->setRange(0, 100);
    // Starts disabled to agree with the unticked box beside it; toggled is emitted only on a
    // change, so the initial state has to be set by hand. The same goes for BConfigSemanal and
    // Label_alarmas_dia further down.
    horassemana->setEnabled(false);
    g1->addWidget(check_partida, 2, 0, 1, 2);
    g1->addWidget(check_noche, 3, 0, 1, 2);
    auto* semana = new QHBoxLayout;
    semana->addWidget(Check_horassemana);
    semana->addWidget(horassemana);
    semana->addStretch(1);
    g1->addLayout(semana, 4, 0, 1, 2);
    paginas->addWidget(p1);

    // 2. Segments.
    auto* p2 = new QWidget;
    auto* v2 = new QVBoxLayout(p2);
    auto* horas = new QHBoxLayout;
    horas->addWidget(new QLabel(QStringLiteral("De")));
    hora_inicio = SelectorAsistente(p2, "hora_inicio");
    horas->addWidget(hora_inicio);
    horas->addWidget(new QLabel(QStringLiteral("a")));
    hora_fin = SelectorAsistente(p2, "hora_fin");
    horas->addWidget(hora_fin);
    BAnadirTramo = BotonAsistente(p2, "BAnadirTramo", QStringLiteral("Añadir tramo horario"));
    horas->addWidget(BAnadirTramo);
    horas->addStretch(1);
    v2->addLayout(horas);
    arbol_tramos = ArbolAsistente(p2, "arbol_tramos");
    v2->addWidget(arbol_tramos, 1);
    auto* b2 = new QHBoxLayout;
    BQuitarTramo = BotonAsistente(p2, "BQuitarTramo", QStringLiteral("Quitar tramo horario"));
    BLimpiarTramos = BotonAsistente(p2, "BLimpiarTramos", QStringLiteral("Limpiar tramos"));
    b2->addWidget(BQuitarTramo);
    b2->addWidget(BLimpiarTramos);
    b2->addStretch(1);
    v2->addLayout(b2);
    paginas->addWidget(p2);

    // 3. Cut hours.
    auto* p3 = new QWidget;
    auto* v3 = new QVBoxLayout(p3);
    arbol_completo = ArbolAsistente(p3, "arbol_completo");
    v3->addWidget(arbol_completo, 1);
    auto* b3 = new QHBoxLayout;
    BEditarHLimite = BotonAsistente(p3, "BEditarHLimite", QStringLiteral("Editar hora de corte"));
    BRecalcHoras = BotonAsistente(p3, "BRecalcHoras", QStringLiteral("Recalcular horas de corte"));
    BInfoCortes = BotonAsistente(p3, "BInfoCortes", QStringLiteral("Saber más sobre las horas de corte"));
    b3->addWidget(BEditarHLimite);
    b3->addWidget(BRecalcHoras);
    b3->addStretch(1);
    b3->addWidget(BInfoCortes);
    v3->addLayout(b3);
    Label_cortes = new QLabel;
    Label_cortes->setObjectName(QStringLiteral("Label_cortes"));
    // The raw list of cut hours is shown in development mode only; its text is kept up to date in
    // either case.
    Label_cortes->setVisible(EsModoDesarrollo());
    v3->addWidget(Label_cortes);
    paginas->addWidget(p3);

    // 4. Alarms.
    auto* p4 = new QWidget;
    auto* g4 = new QGridLayout(p4);
    auto* lmax = new QLabel(QStringLiteral("Maximo de horas seguidas\r\nen una presencia"));
    // check_alarmas_diasClick finds this label and the next one by object name, since they have no
    // member. If a name changes in one place only, the label just stops being greyed, without an
    // error.
    lmax->setObjectName(QStringLiteral("Label_maxHoras"));
    auto* lmin = new QLabel(QStringLiteral("Minimo de horas por día"));
    lmin->setObjectName(QStringLiteral("Label_minHoras"));
    maxHoras = SelectorAsistente(p4, "maxHoras");
    minHoras = SelectorAsistente(p4, "minHoras");
    g4->addWidget(lmax, 0, 0);
    g4->addWidget(maxHoras, 0, 1);
    g4->addWidget(lmin, 1, 0);
    g4->addWidget(minHoras, 1, 1);
    check_alarmas_dias = new QCheckBox(QStringLiteral("Activar alarmas por día"));
    check_alarmas_dias->setObjectName(QStringLiteral("check_alarmas_dias"));
    g4->addWidget(check_alarmas_dias, 2, 0);
    // The marker #13 is turned into a line break before the button is created, so the caption
    // takes two lines: "Definir alarmas" and "por día".
    BConfigSemanal = BotonAsistente(p4, "BConfigSemanal", QStringLiteral("Definir alarmas#13por día").replace(QStringLiteral("#13"), QStringLiteral("\n")));
    BConfigSemanal->setEnabled(false);
    g4->addWidget(BConfigSemanal, 2, 1);
    Label_alarmas_dia = new QLabel(QStringLiteral("El turno está usando\r\nalarmas por día"));
    Label_alarmas_dia->setObjectName(QStringLiteral("Label_alarmas_dia"));
    Label_alarmas_dia->setVisible(false);
    g4->addWidget(Label_alarmas_dia, 3, 0, 1, 2);
    g4->setRowStretch(4, 1);
    paginas->addWidget(p4);

    // 5. Summary.
    auto* p5 = new QWidget;
    auto* v5 = new QVBoxLayout(p5);
    r_nombre = new QLabel;
    r_nombre->setObjectName(QStringLiteral("r_nombre"));
    r_observ = new QLabel;
    r_observ->setObjectName(QStringLiteral("r_observ"));
    r_observ->setWordWrap(true);
    r_arbol_completo = ArbolAsistente(p5, "r_arbol_completo");
    v5->addWidget(r_nombre);
    v5->addWidget(r_observ);
    v5->addWidget(r_arbol_completo, 1);
    paginas->addWidget(p5);

    auto* pie = new QHBoxLayout;
    BInicio = BotonAsistente(this, "BInicio", QStringLiteral("Inicio"));
    BAnterior = BotonAsistente(this, "BAnterior", QStringLiteral("Anterior"));
    BSiguiente = BotonAsistente(this, "BSiguiente", QStringLiteral("Siguiente"));
    BSalir = BotonAsistente(this, "BSalir", QStringLiteral("Salir"));
    pie->addWidget(BInicio);
    pie->addStretch(1);
    pie->addWidget(BAnterior);
    pie->addWidget(BSiguiente);
    pie->addWidget(BSalir);
    v->addLayout(pie);

    // Jumps back to the first page without checks and without discarding anything entered; the way
    // forward passes through the checks of BSiguienteClick again.
    connect(BInicio, &QPushButton::clicked, this, [this] {
        paginas->setCurrentIndex(0);
        ActualizarBotones();
    });
    connect(BAnterior, &QPushButton::clicked, this, [this] { BAnteriorClick(); });
    connect(BSiguiente, &QPushButton::clicked, this, [this] { BSiguienteClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    connect(BAnadirTramo, &QPushButton::clicked, this, [this] { BAnadirTramoClick(); });
    connect(BQuitarTramo, &QPushButton::clicked, this, [this] { BQuitarTramoClick(); });
    connect(BLimpiarTramos, &QPushButton::clicked, this, [this] { BLimpiarTramosClick(); });
    connect(BRecalcHoras, &QPushButton::clicked, this, [this] { BRecalcHorasClick(); });
    connect(BEditarHLimite, &QPushButton::clicked, this, [this] { BEditarHLimiteClick(); });
    // Only cut rows open the editor on a double click; segment rows are ignored.
    // BEditarHLimiteClick takes no row and works on the current item, which the double click has
    // already set to this one.
    connect(arbol_completo, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        const int i = arbol_completo->indexOfTopLevelItem(it);
        if (i >= 0 && i < modelo.completo.size() && modelo.completo[i].esCorte())
            BEditarHLimiteClick();
    });
    connect(BConfigSemanal, &QPushButton::clicked, this, [this] { BConfigSemanalClick(); });
    // toggled, unlike clicked, is also emitted when code calls setChecked, so Cargar gets the
    // dependent controls enabled or disabled without calling these handlers itself.
    connect(check_alarmas_dias, &QCheckBox::toggled, this, [this] { check_alarmas_diasClick(); });
    connect(Check_horassemana, &QCheckBox::toggled, this, [this] { Check_horassemanaClick(); });
    connect(BInfoCortes, &QPushButton::clicked, this, [this] { BInfoCortesClick(); });

    // Starting limits for a new shift, taken from the configuration; Cargar replaces them with
    // those of the shift being edited.
    maxHoras->setTime(HoraNoNula(Configuracion().horas_max));
    minHoras->setTime(HoraNoNula(Configuracion().horas_min));
    // Styling and translation come after all the controls exist, as both are handed the whole
    // form.
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    ActualizarBotones();
}

void TFormAsistenteTurnos::InsertarAlarmasDefecto() { modelo.InsertarAlarmasDefecto(Configuracion()); }

// Fills the form from an existing shift. The general data and the single limits come from d, while
// segments, cut hours and per-day limits come from m, so both must describe the same shift. The
// model is copied first because the two tree refreshes at the end read it.
void TFormAsistenteTurnos::Cargar(const DatosTurno& d, const TModeloTurno& m)
{
    modelo = m;
    nombre->setText(d.nombre);
    observ->setPlainText(d.observaciones);
    Check_horassemana->setChecked(d.semanal);
    horassemana->setValue(d.semanal ? d.horasSemana : 0);
    maxHoras->setTime(HoraNoNula(HoraDeFraccion(d.maxHoras)));
    minHoras->setTime(HoraNoNula(HoraDeFraccion(d.minHoras)));
    check_alarmas_dias->setChecked(d.alarmasDia);
    check_noche->setChecked(m.noche);
    check_partida->setChecked(m.partida);
    MostrarTramos();
    MostrarCompleto();
}

// Gathers the result from the controls and the model. The shift's timetable is handed over as
// modelo.completo, the list with the cut hours, not as the bare segments, so it is only as recent
// as the last calculation or cut edit.
DatosTurno TFormAsistenteTurnos::Datos() const
{
    DatosTurno d;
    d.nombre = nombre->text();
    d.observaciones = observ->toPlainText();
    d.semanal = Check_horassemana->isChecked();
    // A number left in the disabled spin box is not reported: with the box unticked and 40 still
    // in the field, the result is 0.
    d.horasSemana = d.semanal ? horassemana->value() : 0;
    d.alarmasDia = check_alarmas_dias->isChecked();
    d.minHoras = FraccionDia(minHoras->time());
    d.maxHoras = FraccionDia(maxHoras->time());
    d.alarmasmin = modelo.alarmasmin;
    d.alarmasmax = modelo.alarmasmax;
    d.completo = modelo.completo;
    return d;
}

void TFormAsistenteTurnos::MostrarTramos() { LlenarArbolAsistente(arbol_tramos, modelo.tramos); }

// Refreshes both views of the full list, the one on the cut-hours page and the one in the summary,
// so that they agree after a calculation or an edit.
void TFormAsistenteTurnos::MostrarCompleto()
{
    LlenarArbolAsistente(arbol_completo, modelo.completo);
    LlenarArbolAsistente(r_arbol_completo, modelo.completo);
    Label_cortes->setText(modelo.cortes.join(QStringLiteral(", ")));
}

// Must run after each change of page, because the buttons depend on the index alone. With five
// pages, index 4 equals count() - 1 and the button reads "Finalizar"; at index 0 the two backward
// buttons are disabled.
void TFormAsistenteTurnos::ActualizarBotones()
{
    const int p = paginas->currentIndex();
    BAnterior->setEnabled(p > 0);
    BInicio->setEnabled(p > 0);
    BSiguiente->setText(p == paginas->count() - 1 ? QStringLiteral("Finalizar") : QStringLiteral("Siguiente"));
}

// Tries to add the typed segment and returns true only when the model took it. On a refusal the
// message explains the reason and the pickers keep their times, so the user can correct them.
bool TFormAsistenteTurnos::BAnadirTramoClick()
{
    // The two boxes live on the previous page and may have changed since the last segment, so they
    // are copied to the model before it judges the new one.
    modelo.partida = check_partida->isChecked();
    modelo.noche = check_noche->isChecked();
    using R = TModeloTurno::ResultadoTramo;
    switch (modelo.InsertarTramo(hora_inicio->time(), hora_fin->time())) {
    case R::HorasMal:
        MostrarMensaje(kTextoHorasMalAsistente, 3, 0);
        return false;
    case R::CruzaMedianoche:
        MostrarMensaje(QStringLiteral("Ha indicado que el turno no requiere trabajar a las 12 de la noche, por lo que\r"
                                      "no puede insertar un tramo horario que uncluya las 00:00 horas.\r\r"
                                      "Si el turno requiere trabajar a las 12 de la noche, vuelva a la pestaña anterior\r"
                                      "y active la casilla correspondiente."),
                       1, 0);
        return false;
    case R::Solapado:
        MostrarMensaje(QStringLiteral("El tramo horario se solapa con los existentes."), 1, 0);
        return false;
    case R::NoPartida:
        MostrarMensaje(QStringLiteral("Ha indicado que el turno no tiene jornada partida, por lo que no puede\r"
                                      "insertar más de un tramo horario.\r\r"
                                      "Si desea insertar más tramos, vuelva a la pestaña anterior y active\r"
                                      "la casilla correspondiente."),
                       1, 0);
        return false;
    case R::Anadido:
        break;
    }
    // Only an added segment gets here. The full list is not redrawn, since the cut hours are
    // calculated later, on leaving this page.
    MostrarTramos();
    hora_inicio->setTime(QTime(0, 0, 1));
    hora_fin->setTime(QTime(0, 0, 1));
    hora_inicio->setFocus();
    return true;
}

// Removes the current segment, found by its row index; with no current row nothing happens. The
// tree must be redrawn at once to keep rows and modelo.tramos aligned.
void TFormAsistenteTurnos::BQuitarTramoClick()
{
    QTreeWidgetItem* it = arbol_tramos->currentItem();
    if (!it)
        return;
    modelo.QuitarTramo(arbol_tramos->indexOfTopLevelItem(it));
    MostrarTramos();
}

void TFormAsistenteTurnos::BLimpiarTramosClick()
{
    modelo.LimpiarTramos();
    MostrarTramos();
    MostrarCompleto();
}

// Has the model work out the cut hours and shows the outcome. The trees are redrawn even when
// there is nothing to calculate, so they do not keep rows the model no longer has.
bool TFormAsistenteTurnos::CalcularHorasCorte()
{
    const bool hay = modelo.CalcularHorasCorte();
    if (!hay)
        MostrarMensaje(QStringLiteral("Debe añadir algún horario a la lista."), 1, 0);
    MostrarCompleto();
    return hay;
}

// Unlike the calculation made on leaving the segments page, this one empties the list of cuts
// first, so the model starts without the earlier ones.
void TFormAsistenteTurnos::BRecalcHorasClick()
{
    modelo.cortes.clear();
    CalcularHorasCorte();
}

// Edits the cut hour in the current row. With no current row the index is -1, and
// modelo.completo[i] is read only after LimitesCorte has accepted the index and supplied the two
// limits passed to the dialog.
void TFormAsistenteTurnos::BEditarHLimiteClick()
{
    QTreeWidgetItem* it = arbol_completo->currentItem();
    const int i = it ? arbol_completo->indexOfTopLevelItem(it) : -1;
    modelo.partida = check_partida->isChecked();
    QString min, max;
    if (!modelo.LimitesCorte(i, min, max)) {
        MostrarMensaje(QStringLiteral("Seleccione la hora de corte a modificar en la lista."), 0, 0);
        Label_cortes->setText(modelo.cortes.join(QStringLiteral(", ")));
        return;
    }
    TFormEditaHLimite f(this);
    f.Preparar(modelo.completo[i].inicio, min, max);
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        modelo.CambiarCorte(i, TextoHoraTurno(f.edit_hora_sincro->time()));
        MostrarCompleto();
        // MostrarCompleto rebuilt the tree and lost the current row, so it is selected again by
        // index, letting the user edit the same cut again without another click.
        arbol_completo->setCurrentItem(arbol_completo->topLevelItem(i));
    }
    Label_cortes->setText(modelo.cortes.join(QStringLiteral(", ")));
}

// Edits the minimum and maximum of each of the seven days. The pickers are loaded from the model
// and written back only on OK. Days use indices 1 to 7 in both the dialog and the model; index 0
// is not touched here.
void TFormAsistenteTurnos::BConfigSemanalClick()
{
    // While creating, the dialog always starts from the configuration's defaults.
    if (!editando)
        InsertarAlarmasDefecto();
    TForm_alarmas_por_dia f(this);
    for (int d = 1; d <= 7; ++d) {
        f.min[std::size_t(d)]->setTime(HoraNoNula(HoraDeFraccion(modelo.alarmasmin[std::size_t(d)])));
        f.max[std::size_t(d)]->setTime(HoraNoNula(HoraDeFraccion(modelo.alarmasmax[std::size_t(d)])));
    }
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    for (int d = 1; d <= 7; ++d) {
        modelo.alarmasmin[std::size_t(d)] = FraccionDia(f.min[std::size_t(d)]->time());
        modelo.alarmasmax[std::size_t(d)] = FraccionDia(f.max[std::size_t(d)]->time());
    }
}

// Switches between one pair of limits for the whole shift and limits per day. Ticking the box
// enables the per-day button, shows the notice and greys the two pickers with their labels. The
// greyed pickers keep their times, and Datos still returns them along with the alarmasDia flag.
void TFormAsistenteTurnos::check_alarmas_diasClick()
{
    const bool dia = check_alarmas_dias->isChecked();
    BConfigSemanal->setEnabled(dia);
    // The casts give all the elements the type QWidget*; a braced list that mixes it with
    // QTimeEdit* would not compile in this loop.
    for (QWidget* w : {static_cast<QWidget*>(maxHoras), static_cast<QWidget*>(minHoras),
                       findChild<QWidget*>(QStringLiteral("Label_maxHoras")), findChild<QWidget*>(QStringLiteral("Label_minHoras"))})
        if (w)
            w->setEnabled(!dia);
    Label_alarmas_dia->setVisible(dia);
}

void TFormAsistenteTurnos::Check_horassemanaClick() { horassemana->setEnabled(Check_horassemana->isChecked()); }

void TFormAsistenteTurnos::BInfoCortesClick()
{
    TFormExplicacion_sincro f(this);
    ServicioDialogos::actual().ejecutar(f);
}

// Validates the current page, prepares the next and moves on. Returns false when the user has to
// stay, true when the page advanced or the dialog was accepted. The cut-hours page, index 2, has
// no check and goes through default.
bool TFormAsistenteTurnos::BSiguienteClick()
{
    const int p = paginas->currentIndex();
    switch (p) {
    case 0:
        // Trimming serves the check only: a name of blanks is refused, but Datos returns the text
        // as typed, outer spaces included.
        if (nombre->text().trimmed().isEmpty()) {
            MostrarMensaje(QStringLiteral("El turno debe tener un nombre identificativo"), 1, 0);
            return false;
        }
        break;
    case 1:
        if (modelo.tramos.isEmpty()) {
            MostrarMensaje(QStringLiteral("Debe añadir algún horario a la lista."), 1, 0);
            return false;
        }
        // A split shift needs at least two segments: with the box ticked, one segment keeps the
        // user here and two let them pass.
        if (check_partida->isChecked() && modelo.tramos.size() < 2) {
            MostrarMensaje(QStringLiteral("Ha indicado que el horario tiene jornada partida, por lo que debe insertar\r"
                                          "más de un tramo horario."),
                           1, 0);
            return false;
        }
        // Copied again because the user may have gone back and changed the box after adding the
        // last segment. The cut hours are then calculated on each departure from this page, so the
        // next one matches the current segments.
        modelo.partida = check_partida->isChecked();
        CalcularHorasCorte();
        break;
    // The summary is filled on leaving the alarms page, the last step before it, so a name or
    // remarks changed on an earlier page are shown as they stand now.
    case 3:
        r_nombre->setText(nombre->text());
        r_observ->setText(observ->toPlainText());
        LlenarArbolAsistente(r_arbol_completo, modelo.completo);
        break;
    case 4:
        accept();
        return true;
    default:
        break;
    }
    // Index 4 has already returned above, so p is at most 3 here and p + 1 is an existing page.
    paginas->setCurrentIndex(p + 1);
    ActualizarBotones();
    return true;
}

// Going back needs no valid data, so an unfinished page can be left this way. Entries stay in the
// controls and the model.
void TFormAsistenteTurnos::BAnteriorClick()
{
    if (paginas->currentIndex() > 0)
        paginas->setCurrentIndex(paginas->currentIndex() - 1);
    ActualizarBotones();
}
