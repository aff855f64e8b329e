/*
 * Builds the small windows around work shifts: the weekday thresholds, the cut-hour editor with
 * its painted bar, two help texts and the dialog that assigns a shift. Each dialog lays out its
 * widgets first and applies style and translation last, and its results stay in public members for
 * the caller. The cut-hour editor carries the most state: Preparar stores the bounds and the
 * starting hour, and from then on each edit passes through Cambio, which may correct the hour and
 * then repaints the bar. The assignment dialog needs AbrirTurnos to fill its list, because its
 * constructor runs no query.
 */
#include "kormant/masterdata/dialogos_turnos.h"

#include "kormant/masterdata/iconos_maestros.h"
#include "kormant/masterdata/turnos_modelo.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "platform/dialogos.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPushButton* BotonDialogoTurno(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

// The format shows hours and minutes only, while the value can still hold seconds: 00:00:01
// appears as 00:00. The weekday thresholds rely on that difference.
QTimeEdit* SelectorHoraTurno(QWidget* padre, const QString& nombre)
{
    auto* t = new QTimeEdit(padre);
    t->setObjectName(nombre);
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}

// A help window: a title, its text and one closing button.
void ConstruirAyudaTurno(QDialog* d, const char* objeto, const QString& titulo, const QString& texto, const QString& cerrar)
{
    d->setObjectName(QString::fromLatin1(objeto));
    d->setWindowTitle(titulo);
    auto* v = new QVBoxLayout(d);
    auto* l = new QLabel(texto, d);
    l->setObjectName(QStringLiteral("Texto"));
    l->setWordWrap(true);
    l->setMinimumWidth(460);
    v->addWidget(l);
    auto* b = BotonDialogoTurno(d, "BCerrar", cerrar);
    QObject::connect(b, &QPushButton::clicked, d, &QDialog::accept);
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(b);
    v->addLayout(pie);
    // Both calls run once the label and the button exist; a widget added after them would not be
    // there to be styled or translated.
    AjustarEstiloFormulario(d);
    TraducirFormulario(d);
}

}  // namespace

// ---- per-weekday thresholds ----

TForm_alarmas_por_dia::TForm_alarmas_por_dia(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_alarmas_por_dia"));
    setWindowTitle(QStringLiteral("Alarmas por día de la semana"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("Alarma mínimo\r\nde horas"), this), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Alarma máximo\r\nde horas"), this), 0, 2);
    static const char* const dias[] = {"Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado", "Domingo"};
    for (int d = 1; d <= 7; ++d) {
        g->addWidget(new QLabel(QString::fromUtf8(dias[d - 1]), this), d, 0);
        QTimeEdit* mn = SelectorHoraTurno(this, QStringLiteral("min%1").arg(d));
        QTimeEdit* mx = SelectorHoraTurno(this, QStringLiteral("max%1").arg(d));
        // The arrays have eight places so that the weekday number is the index: 1 is Monday, 7 is
        // Sunday. Place 0 stays null, so loops over them must start at 1.
        min[std::size_t(d)] = mn;
        max[std::size_t(d)] = mx;
        g->addWidget(mn, d, 1);
        g->addWidget(mx, d, 2);
        // 00:00 would read as "no threshold": it is kept as one second.
        connect(mn, &QTimeEdit::timeChanged, this, [mn](const QTime& t) {
            // Setting the time here emits timeChanged again, but the second pass sees 00:00:01 and
            // stops. The handler runs only on a change, so an editor that nobody has touched still
            // returns 00:00.
            if (t == QTime(0, 0))
                mn->setTime(QTime(0, 0, 1));
        });
        connect(mx, &QTimeEdit::timeChanged, this, [mx](const QTime& t) {
            if (t == QTime(0, 0))
                mx->setTime(QTime(0, 0, 1));
        });
    }
    v->addLayout(g);
    BAyuda = BotonDialogoTurno(this, "BAyuda", QStringLiteral("Ayuda"));
    BCancelar = BotonDialogoTurno(this, "BCancelar", QStringLiteral("Cancelar"));
    BAceptar = BotonDialogoTurno(this, "BAceptar", QStringLiteral("Aceptar"));
    auto* pie = new QHBoxLayout;
    pie->addWidget(BAyuda);
    pie->addStretch(1);
    pie->addWidget(BCancelar);
    pie->addWidget(BAceptar);
    v->addLayout(pie);
    connect(BAyuda, &QPushButton::clicked, this, [this] {
        TForm_ayuda_turno_defecto f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// ---- the 24-hour bar ----

TBarraHoras::TBarraHoras(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("barra"));
    // The width is the 240 pixels of a day at 10 per hour, plus a margin of 10 on each side. The
    // height leaves room for the hour captions under the bar.
    setFixedSize(260, 44);
}

// Paints in layers: the whole day as free, the occupied stretches over it, then the outline, the
// captions and finally the mark, so that nothing covers the picked hour. With an invalid bound the
// day stays entirely free.
void TBarraHoras::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    const int x0 = 10, y0 = 4, alto = 14;
    const QColor ocupado(200, 60, 60);
    g.fillRect(x0, y0, 240, alto, Qt::green);   // the free hours, lime
    // An invalid start means the left edge and an invalid end means bFin, so a stretch can run to
    // 24:00, which QTime cannot express. Empty stretches are not drawn.
    const auto tramo = [&](const QTime& a, const QTime& b, int bFin) {
        const int xa = a.isValid() ? Posicion(a) : 0;
        const int xb = b.isValid() ? Posicion(b) : bFin;
        if (xb > xa)
            g.fillRect(x0 + xa, y0, xb - xa, alto, ocupado);
    };
    if (min.isValid() && max.isValid()) {
        // With the bounds in order the allowed hours lie between them, and both ends of the day
        // are occupied: 06:00 and 22:00 paint pixels 0 to 60 and 220 to 240.
        if (max > min) {
            tramo(QTime(), min, 0);
            tramo(max, QTime(), 240);
        } else {
            // Here the allowed hours cross midnight and the shift is the middle stretch: minimum
            // 15:00 and maximum 08:00 paint pixels 80 to 150. Equal bounds give an empty stretch,
            // so the whole day stays free.
            tramo(max, min, 0);
        }
    }
    g.setPen(Qt::black);
    g.drawRect(x0, y0, 240, alto);
    QFont f = font();
    f.setPointSize(7);
    g.setFont(f);
    g.drawText(x0 - 8, y0 + alto + 12, QStringLiteral("00:00"));
    g.drawText(x0 + 110, y0 + alto + 12, QStringLiteral("12:00"));
    g.drawText(x0 + 225, y0 + alto + 12, QStringLiteral("24:00"));
    if (marca.isValid()) {
        const int x = x0 + Posicion(marca);
        g.setPen(QPen(Qt::blue, 2));
        g.drawLine(x, y0 - 3, x, y0 + alto + 3);
    }
}

// ---- cut-hour editor ----

TFormEditaHLimite::TFormEditaHLimite(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditaHLimite"));
    setWindowTitle(QStringLiteral("Modificación de hora de corte"));
    auto* v = new QVBoxLayout(this);
    edit_hora_sincro = SelectorHoraTurno(this, QStringLiteral("edit_hora_sincro"));
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Hora de corte:"), this));
    fila->addWidget(edit_hora_sincro);
    fila->addStretch(1);
    v->addLayout(fila);
    auto* limites = new QGridLayout;
    limites->addWidget(new QLabel(QStringLiteral("Valor mínimo:"), this), 0, 0);
    limites->addWidget(new QLabel(QStringLiteral("Valor máximo:"), this), 1, 0);
    Label_min = new QLabel(this);
    Label_min->setObjectName(QStringLiteral("Label_min"));
    Label_max = new QLabel(this);
    Label_max->setObjectName(QStringLiteral("Label_max"));
    limites->addWidget(Label_min, 0, 1);
    limites->addWidget(Label_max, 1, 1);
    v->addLayout(limites);
    barra = new TBarraHoras(this);
    v->addWidget(barra);
    Label_marca = new QLabel(this);
    Label_marca->setObjectName(QStringLiteral("Label_marca"));
    v->addWidget(Label_marca);
    auto* leyenda = new QLabel(QStringLiteral("Rojo: Horas ocupadas por el turno\r\nVerde: Horas disponibles para la hora límite"), this);
    v->addWidget(leyenda);
    BAplicar = BotonDialogoTurno(this, "BAplicar", QStringLiteral("Aplicar"));
    BCancelar = BotonDialogoTurno(this, "BCancelar", QStringLiteral("Cancelar"));
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(BCancelar);
    pie->addWidget(BAplicar);
    v->addLayout(pie);
    connect(BAplicar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Typing, the arrows and setTime all end in this signal, so Cambio also hears the corrections
    // it makes itself and needs ajustando_ to ignore them.
    connect(edit_hora_sincro, &QTimeEdit::timeChanged, this, [this](const QTime& t) { Cambio(t); });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Loads the editor for one cut hour and can be called again for another. The labels go first
// because Cambio reads the bounds back from their text, and hora_ult must hold the starting hour
// before Cambio uses it as the previous value.
void TFormEditaHLimite::Preparar(const QString& hora, const QString& min, const QString& max)
{
    Label_min->setText(min);
    Label_max->setText(max);
    barra->min = HoraTurno(min);
    barra->max = HoraTurno(max);
    hora_ult = HoraTurno(hora);
    // The flag silences the signal of setTime, which would not come anyway if the editor already
    // showed that hour. The direct call to Cambio below then updates the mark exactly once in both
    // cases.
    ajustando_ = true;
    edit_hora_sincro->setTime(hora_ult);
    ajustando_ = false;
    Cambio(hora_ult);
}

// Takes the hour just entered, lets AjustarHoraLimite correct it against the bounds and the
// previous hour, and brings the editor, the bar and the caption to the result.
void TFormEditaHLimite::Cambio(const QTime& t)
{
    if (ajustando_)
        return;
    const QTime mn = HoraTurno(Label_min->text()), mx = HoraTurno(Label_max->text());
    QTime r = t;
    // Without two valid bounds the hour is accepted as entered. Otherwise the seconds are dropped
    // before the adjustment, so the comparison works on the hour and minute that the user sees.
    if (mn.isValid() && mx.isValid())
        r = AjustarHoraLimite(QTime(t.hour(), t.minute()), mn, mx, hora_ult);
    if (r != t) {
        // Writing the corrected hour back emits timeChanged; without the flag, Cambio would call
        // itself in the middle of its own work.
        ajustando_ = true;
        edit_hora_sincro->setTime(r);
        ajustando_ = false;
    }
    // Stored only after the correction, so the next edit is compared with an accepted hour and not
    // with a rejected one.
    hora_ult = r;
    barra->marca = r;
    barra->update();
    Label_marca->setText(QLocale().toString(r, QLocale::LongFormat));
    // Centres the caption on the mark. The 10 is the left margin that paintEvent uses as x0, so
    // both must change together; at 23:30 the mark lies 235 pixels after it.
    Label_marca->move(barra->x() + 10 + TBarraHoras::Posicion(r) - Label_marca->width() / 2, Label_marca->y());
}

// ---- help windows ----

TFormExplicacion_sincro::TFormExplicacion_sincro(QWidget* parent) : QDialog(parent)
{
    ConstruirAyudaTurno(
        this, "FormExplicacion_sincro", QStringLiteral("Un poco más sobre las horas límite"),
        QStringLiteral(
            "Una hora de corte es una hora a la que el operario no trabaja.\r\n\r\n"
            "Dos fichadas situadas a uno y otro lado de una hora de corte nunca forman una misma presencia. "
            "Así, si el operario olvida fichar, el sistema muestra una presencia incompleta con su icono, "
            "en lugar de una presencia larga y errónea que uniría la entrada de un día con la salida del siguiente.\r\n\r\n"
            "Sin horas de corte:  entrada 08:00 ... (olvido) ... salida 15:00 del día siguiente = 31 horas.\r\n"
            "Con hora de corte a las 23:30:  entrada 08:00 sin salida (incompleta) y una nueva presencia al día siguiente."),
        QStringLiteral("Cerrar"));
}

TForm_ayuda_turno_defecto::TForm_ayuda_turno_defecto(QWidget* parent) : QDialog(parent)
{
    ConstruirAyudaTurno(
        this, "Form_ayuda_turno_defecto", QStringLiteral("Para que sirve el turno por defecto"),
        QStringLiteral(
            "Conviene definir un turno por defecto que cubra todas las horas en las que puede trabajar cualquier operario, "
            "de forma que su hora de corte caiga cuando nadie trabaja.\r\n\r\n"
            "Si un día un turno partido se convierte en continuo, su hora de corte quedaría en mitad de una presencia, "
            "que se partiría en dos presencias nulas con sus alarmas."),
        QStringLiteral("Salir"));
}

// ---- shift assignment ----

TFormAsignaTurno::TFormAsignaTurno(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormAsignaTurno"));
    setWindowTitle(QStringLiteral("Asignación de turno"));
    auto* v = new QVBoxLayout(this);
    auto* cab = new QHBoxLayout;
    cab->addWidget(new QLabel(QStringLiteral("Turno para el operario:"), this));
    NombreOperario = new QLabel(this);
    NombreOperario->setObjectName(QStringLiteral("NombreOperario"));
    QFont negrita = NombreOperario->font();
    negrita.setBold(true);
    NombreOperario->setFont(negrita);
    cab->addWidget(NombreOperario, 1);
    v->addLayout(cab);
    combo_turnos = new QComboBox(this);
    combo_turnos->setObjectName(QStringLiteral("combo_turnos"));
    // Shown while the index is -1, and reused by BAsignarClick as its message when no shift has
    // been chosen.
    combo_turnos->setPlaceholderText(QStringLiteral("(seleccionar)"));
    v->addWidget(combo_turnos);
    auto* f = new QHBoxLayout;
    f->addWidget(new QLabel(QStringLiteral("A partir de"), this));
    fecha = new QDateEdit(QDate::currentDate(), this);
    fecha->setObjectName(QStringLiteral("fecha"));
    fecha->setCalendarPopup(true);
    f->addWidget(fecha);
    f->addStretch(1);
    v->addLayout(f);
    detalle = new QTreeWidget(this);
    detalle->setObjectName(QStringLiteral("detalle"));
    detalle->setHeaderHidden(true);
    v->addWidget(detalle);
    auto* aviso = new QLabel(QStringLiteral("Tenga en cuenta la fecha de la asignación.\r\nEl sistema tiene en cuenta las fechas en que\r\n"
                                            "se producen las fichadas para determinar el \r\ncorrespondiente turno y los posibles olvidos."),
                             this);
    v->addWidget(aviso);
    BAsignar = BotonDialogoTurno(this, "BAsignar", QStringLiteral("Asignar"));
    BCancelar = BotonDialogoTurno(this, "BCancelar", QStringLiteral("Cancelar"));
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(BCancelar);
    pie->addWidget(BAsignar);
    v->addLayout(pie);
    connect(BAsignar, &QPushButton::clicked, this, [this] { BAsignarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(combo_turnos, &QComboBox::currentIndexChanged, this, [this](int) { MostrarDetalle(); });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Loads the names in the list with the shift code as item data. There is no catch here, unlike in
// MostrarDetalle, so a database error reaches the caller.
bool TFormAsignaTurno::AbrirTurnos()
{
    combo_turnos->clear();
    QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name, comments\nfrom turns\norder by name"));
    while (Siguiente(q))
        combo_turnos->addItem(TextoBD(q.value(1)), q.value(0));
    // No shift is preselected, which makes the user choose one. The call to MostrarDetalle is
    // explicit because setting -1 emits nothing when the index is already -1.
    combo_turnos->setCurrentIndex(-1);
    MostrarDetalle();
    return combo_turnos->count() > 0;
}

void TFormAsignaTurno::MostrarDetalle()
{
    detalle->clear();
    if (combo_turnos->currentIndex() < 0)
        return;
    // This runs from a combo signal, and an exception must not travel through Qt's signal
    // delivery, so the error ends here as an alert. Rows read before the failure stay in the list.
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select hini, hend, cut\nfrom turndet\nwhere turn = ?\norder by hini"),
                               {combo_turnos->currentData()});
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(detalle);
            const QString ini = TextoHoraTurno(q.value(0).toTime());
            // A row marked as a cut is a single moment, so only its start is shown, such as
            // "23:30". Other rows are worked stretches and show both ends, such as "08:00 ->
            // 15:00".
            if (BooleanoBD(q.value(2))) {
                it->setText(0, ini);
                it->setIcon(0, IconoCorteMaestros());
            } else {
                it->setText(0, ini + QStringLiteral(" -> ") + TextoHoraTurno(q.value(1).toTime()));
                it->setIcon(0, IconoTramoMaestros());
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormAsignaTurno:\r") + e.texto());
    }
}

// Closes the dialog only when a shift is selected. Until then `turno` keeps its earlier value, 0
// in a new dialog; the start date is not copied and stays in `fecha`.
void TFormAsignaTurno::BAsignarClick()
{
    if (combo_turnos->currentIndex() < 0) {
        MostrarMensaje(combo_turnos->placeholderText(), 1, 0);
        return;
    }
    turno = combo_turnos->currentData().toInt();
    accept();
}
