/*
 * Draws a month calendar for picking a day or a block of days, and a planner on top of it that
 * colours days by category. User moves go through ChangeDate, which checks the limits, restarts
 * the block if asked, repaints and calls the hooks; the plain setters skip the limits and the
 * hooks. Painting and hit testing share one grid of 42 days whose start comes from DayOffset, so
 * they must change together. The planner keeps its days as dd/MM/yyyy texts inside the categories,
 * and a change in a category comes back to it as a repaint. Weekday codes run from 1 for Sunday to
 * 7 for Saturday.
 */
#include "shared/calendario.h"

#include "shared/idioma_programa.h"
#include "shared/tiempo.h"

#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTime>
#include <QToolButton>
#include <QToolTip>

#include <stdexcept>

// ---------------------------------------------------------------- date helpers

int DaysPerMonth(int anio, int mes)
{
    static const int dias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1 to 12 gives 0 days instead of reading beyond the table.
    if (mes < 1 || mes > 12) return 0;
    if (mes == 2 && QDate::isLeapYear(anio)) return 29;
    return dias[mes - 1];
}

// The result counts from 0 for Monday, so a locale whose week starts on Sunday gives 6.
TDayOfWeek LocaleFirstDayOfWeek()
{
    // Qt numbers Monday 1 .. Sunday 7.
    return TDayOfWeek(int(QLocale().firstDayOfWeek()) - 1);
}

int DiaSemanaEjecucion(const QDate& fecha)
{
    // Qt's Sunday, 7, becomes 1 and its Saturday, 6, becomes 7.
    return fecha.dayOfWeek() % 7 + 1;
}

int WeekNumber(int primerDia, const QDate& fecha)
{
    const QDate enero(fecha.year(), 1, 1);
    const int w = DiaSemanaEjecucion(enero);
    // Days from 1 January to the first start of a week, 0 to 6. The second modulo is needed
    // because % can be negative in C++.
    const int b = ((primerDia - w) % 7 + 7) % 7;
    // With Monday first (2), 1 January 2025 is a Wednesday, so w is 4, b is 5 and c is 8. Monday 6
    // January then gives (8 + 5 + 1) / 7 = 2.
    const int c = b <= 3 ? 7 - b : w + 6 - primerDia;
    // Monday 30 December 2024 gives 53 at first, but a week later is week 2 of 2025, so it becomes
    // week 1. The recursion goes one step deep, since a date in week 53 plus seven days falls in
    // January.
    int semana = int((c + enero.daysTo(fecha) + 1) / 7);
    // The last days of December may already belong to the first week of the next year.
    if (semana == 53 && WeekNumber(primerDia, fecha.addDays(7)) == 2) semana = 1;
    return semana;
}

int YearOfDate(const QDate& fecha)
{
    return fecha.year();
}

// The planner also uses this text as the key of its stored dates, so another format would stop
// existing entries from matching.
QString TextoFechaCorta(const QDate& fecha)
{
    return fecha.toString(QStringLiteral("dd/MM/yyyy"));
}

// ---------------------------------------------------------------- holidays

THoliday& THolidays::Add(int dia, int mes)
{
    // A holiday has no year, so it comes back every year on the same day and month.
    elementos_.push_back(THoliday{dia, mes, QString()});
    return elementos_.back();
}

const THoliday* THolidays::Buscar(int dia, int mes) const
{
    for (const THoliday& h : elementos_)
        if (h.Day == dia && h.Month == mes) return &h;
    return nullptr;
}

THolidays& FestivosProceso()
{
    // One list for the whole process: a holiday added here shows in every calendar, besides the
    // calendar's own.
    static THolidays lista;
    return lista;
}

// ---------------------------------------------------------------- calendar

namespace calendario_aux {
int DiaSemanaDesdeEnum(TDayOfWeek d)
{
    // The enum counts from Monday at 0, so Monday becomes 2 and Saturday, 5, becomes 7; Sunday
    // wraps round to 1.
    return d == dwSunday ? 1 : int(d) + 2;
}
QString PrimeraLetraMayuscula(const QString& s)
{
    if (s.isEmpty()) return s;
    return s.left(1).toUpper() + s.mid(1).toLower();
}
QString NombreDiaCortoEjecucion(int diaEjecucion)   // 1 Sunday .. 7 Saturday
{
    // NombreDiaAbreviado is called with Monday as 1 and Sunday as 7, so Sunday changes from 1 to 7
    // and the others drop by one.
    return NombreDiaAbreviado(diaEjecucion == 1 ? 7 : diaEjecucion - 1);
}
}   // namespace calendario_aux
using namespace calendario_aux;

TdsCalendar::TdsCalendar(QWidget* padre)
    : QWidget(padre)
{
    const QDate hoy = QDate::currentDate();
    anio_ = hoy.year();
    mes_ = hoy.month();
    dia_ = hoy.day();
    primerDia_ = LocaleFirstDayOfWeek();
    // 1 January 2017 was a Sunday, so adding the code less one lands on the wanted weekday:
    // Monday, code 2, gives 2 January and again 2.
    primerDiaByte_ = DiaSemanaEjecucion(QDate(2017, 1, 1).addDays(DiaSemanaDesdeEnum(primerDia_) - 1));
    fuenteTitulo_.setBold(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);

    botonSiguiente_ = new QToolButton(this);
    botonSiguiente_->setObjectName(QStringLiteral("NEXTMONTHBUTTON"));
    botonSiguiente_->setArrowType(Qt::RightArrow);
    botonAnterior_ = new QToolButton(this);
    botonAnterior_->setObjectName(QStringLiteral("PREVMONTHBUTTON"));
    botonAnterior_->setArrowType(Qt::LeftArrow);
    for (QToolButton* b : {botonSiguiente_, botonAnterior_}) {
        b->setFixedSize(20, 20);
        // The arrows take no focus, so the keyboard stays with the calendar after a click on them.
        b->setFocusPolicy(Qt::NoFocus);
        // Holding a button repeats after 500 ms, then every 200 ms.
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(500);
        b->setAutoRepeatInterval(200);
    }
    connect(botonSiguiente_, &QToolButton::clicked, this, [this] { NextMonth(); });
    connect(botonAnterior_, &QToolButton::clicked, this, [this] { PrevMonth(); });

    selectorAnio_ = new QSpinBox(this);
    selectorAnio_->setObjectName(QStringLiteral("selectorAnio"));
    selectorAnio_->setRange(1800, 9999);
    selectorAnio_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    selectorAnio_->setFixedSize(24, 20);
    selectorAnio_->hide();
    connect(selectorAnio_, &QSpinBox::valueChanged, this, [this](int v) {
        // Ignores value changes made while the selector is hidden or already equal to the shown
        // year, so only the user's own steps move the calendar.
        if (selectorAnio_->isVisible() && v != anio_) MoverAnios(v - anio_);
    });

    menuMeses_ = new QMenu(this);
    menuMeses_->setObjectName(QStringLiteral("menuMeses"));
    for (int m = 1; m <= 12; ++m) {
        QAction* a = menuMeses_->addAction(PrimeraLetraMayuscula(NombreMesLargo(m)));
        connect(a, &QAction::triggered, this, [this, m] {
            const QDate desde = Date();
            // Year and day are read when the month is chosen, not when the menu is built. The day
            // is cut to the new month: from 31 March, February gives 28 or 29.
            ChangeDate(false, true, desde, QDate(anio_, m, qMin(dia_, DaysPerMonth(anio_, m))));
        });
    }
    // Comes last because it places the two arrow buttons, which must exist by then.
    Redimensionar();
}

TdsCalendar::~TdsCalendar() = default;

void TdsCalendar::SetColors(const TdsCalendarColors& c)
{
    colores_ = c;
    update();
}

void TdsCalendar::SetDate(const QDate& d)
{
    // An invalid date is ignored, so the three parts always form a real day here. The block is
    // left as it was.
    if (!d.isValid() || d == Date()) return;
    anio_ = d.year();
    mes_ = d.month();
    dia_ = d.day();
    update();
}

void TdsCalendar::SetYear(int v)
{
    if (v == anio_) return;
    anio_ = v;
    // 29 February becomes 28 when the new year is not a leap year.
    dia_ = qMin(dia_, DaysPerMonth(anio_, mes_));
    update();
}

void TdsCalendar::SetMonth(int v)
{
    if (v == mes_ || v < 1 || v > 12) return;
    mes_ = v;
    // The day is set after the month; meanwhile it must stay a real day of it.
    dia_ = qMin(dia_, DaysPerMonth(anio_, mes_));
    update();
}

void TdsCalendar::SetDay(int v)
{
    // The day is checked against the month in place, so year and month must be set first: 31 is
    // ignored while the calendar is still in April.
    if (v == dia_ || v < 1 || v > DaysPerMonth(anio_, mes_)) return;
    dia_ = v;
    update();
}

// The block keeps its ends in the order they were chosen, and dragging backwards leaves finBloque_
// before inicioBloque_. StartDate and EndDate put them in order.
QDate TdsCalendar::StartDate() const
{
    if (!inicioBloque_.isValid()) return QDate();
    return qMin(inicioBloque_, finBloque_);
}

QDate TdsCalendar::EndDate() const
{
    if (!inicioBloque_.isValid()) return QDate();
    return qMax(inicioBloque_, finBloque_);
}

// The process-wide list comes first, so its entry is the one returned when both lists have the
// day.
const THoliday* TdsCalendar::IsHoliday(const QDate& d) const
{
    if (const THoliday* h = FestivosProceso().Buscar(d.day(), d.month())) return h;
    return festivos_.Buscar(d.day(), d.month());
}

void TdsCalendar::SetFirstDayOfWeek(TDayOfWeek d)
{
    primerDia_ = d;
    // Both fields hold the same weekday in two numberings and must change together; the grid and
    // the headings use this one.
    primerDiaByte_ = DiaSemanaDesdeEnum(d);
    update();
}

// Number of days of the previous month shown before day 1, from 1 to 7. With Monday first, 1 April
// 2024 is itself a Monday: the difference 0 becomes 7 and the grid starts on 25 March. Even then 7
// + 31 days fit in the 42 cells.
int TdsCalendar::DayOffset() const
{
    int desfase = DiaSemanaEjecucion(QDate(anio_, mes_, 1)) - primerDiaByte_;
    if (desfase <= 0) desfase += 7;
    return desfase;
}

void TdsCalendar::SetShowOptions(TShowOptions o)
{
    if (o == opciones_) return;
    opciones_ = o;
    // The title, the today line and the week numbers each change the size of the widget, so a
    // repaint alone would not do.
    Redimensionar();
}

void TdsCalendar::SetCellWidth(int v)
{
    if (v == anchoCelda_ || v <= 0) return;
    anchoCelda_ = v;
    Redimensionar();
}

void TdsCalendar::SetCellHeight(int v)
{
    if (v == altoCelda_ || v <= 0) return;
    altoCelda_ = v;
    Redimensionar();
}

void TdsCalendar::SetSelectType(TSelectType t)
{
    if (t == tipoSeleccion_) return;
    tipoSeleccion_ = t;
    update();
}

void TdsCalendar::SetCanChangeMonthYear(bool v)
{
    cambiarMesAnio_ = v;
    ColocarBotones();
}

void TdsCalendar::SetSelectedShape(TSelectedShape f)
{
    if (f == forma_) return;
    forma_ = f;
    update();
}

void TdsCalendar::SetTransparentCursor(bool v)
{
    if (v == cursorTransparente_) return;
    cursorTransparente_ = v;
    update();
}

void TdsCalendar::SetBorderStyle(TBorderStyle b)
{
    if (b == borde_) return;
    borde_ = b;
    update();
}

void TdsCalendar::SetTextFont(const QFont& f, const QColor& color)
{
    fuenteTexto_ = f;
    colorTexto_ = color;
    update();
}

void TdsCalendar::SetTitleFont(const QFont& f, const QColor& color)
{
    fuenteTitulo_ = f;
    colorTitulo_ = color;
    update();
}

void TdsCalendar::Redimensionar()
{
    numCols_ = opciones_.testFlag(soWeekNumbers) ? 8 : 7;
    // With a title there are two rows for it, one for the weekday names and six for the days, nine
    // in all. Without it there are seven, and the today line adds one in both cases.
    numFilas_ = (opciones_.testFlag(soTitle) ? 8 : 6) + (opciones_.testFlag(soToday) ? 2 : 1);
    setFixedSize(numCols_ * anchoCelda_ + 10, numFilas_ * altoCelda_ + 6);
    ColocarBotones();
    update();
}

void TdsCalendar::ColocarBotones()
{
    const bool visibles = cambiarMesAnio_ && opciones_.testFlag(soTitle);
    const int arriba = altoCelda_ - 10;   // centred on the two-row band
    // Counted from the right edge, so the widget must already have its new size; Redimensionar
    // sets it first. The 20-pixel buttons keep a gap of 5.
    botonSiguiente_->move(width() - 5 - 20, arriba);
    botonAnterior_->move(width() - 5 - 20 - 5 - 20, arriba);
    botonSiguiente_->setVisible(visibles);
    botonAnterior_->setVisible(visibles);
}

// The six rows of day cells, without headings, week numbers or margins. With a title they start at
// the fourth row.
QRect TdsCalendar::ZonaDias() const
{
    const int arriba = opciones_.testFlag(soTitle) ? 3 * altoCelda_ : altoCelda_;
    const int izquierda = opciones_.testFlag(soWeekNumbers) ? anchoCelda_ + 5 : 5;
    return QRect(izquierda, arriba, width() - 5 - izquierda, 6 * altoCelda_);
}

// Turns a place in the grid, 0 to 41, into pixels. Index 9 is row 1, column 2; with title and week
// numbers its cell starts at x = 3 * anchoCelda_ + 5 and y = 4 * altoCelda_.
QRect TdsCalendar::RectanguloIndice(int indice) const
{
    const int fila = indice / 7, col = indice % 7;
    const int x = anchoCelda_ * (opciones_.testFlag(soWeekNumbers) ? col + 1 : col) + 5;
    const int y = ((opciones_.testFlag(soTitle) ? fila + 2 : fila) + 1) * altoCelda_;
    return QRect(x, y, anchoCelda_, altoCelda_);
}

QRect TdsCalendar::RectanguloCelda(const QDate& d) const
{
    const QDate primera = QDate(anio_, mes_, 1).addDays(-DayOffset());
    const qint64 indice = primera.daysTo(d);
    // Days outside the grid give an empty rectangle, which callers test for. The validity check
    // matters because daysTo returns 0 for an invalid date, which would pass for the first cell.
    if (!d.isValid() || indice < 0 || indice >= 42) return QRect();
    return RectanguloIndice(int(indice));
}

// The reverse of RectanguloIndice; a change to the layout of one needs the same change in the
// other.
QDate TdsCalendar::DateAtPos(int x, int y) const
{
    // Tested before dividing, since integer division rounds towards zero and a point in the left
    // margin would count as column 0.
    if (!ZonaDias().contains(x, y)) return QDate();
    const int fila = y / altoCelda_ - (opciones_.testFlag(soTitle) ? 3 : 1);
    const int col = (x - 5) / anchoCelda_ - (opciones_.testFlag(soWeekNumbers) ? 1 : 0);
    if (fila < 0 || fila > 5 || col < 0 || col > 6) return QDate();
    return QDate(anio_, mes_, 1).addDays(-DayOffset() + 7 * fila + col);
}

QString TdsCalendar::TituloMes() const
{
    return PrimeraLetraMayuscula(NombreMesLargo(mes_));
}

// The clickable area of the month name, over the full height of the title band. It is measured
// with the title font, so it follows the drawn text.
QRect TdsCalendar::TextoMes() const
{
    const QFontMetrics fm(fuenteTitulo_);
    return QRect(5, 0, fm.horizontalAdvance(TituloMes()), 2 * altoCelda_);
}

QRect TdsCalendar::TextoAnio() const
{
    const QFontMetrics fm(fuenteTitulo_);
    // Skips the month and one space, the same text TituloCompleto puts before the year; if they
    // differ, clicks on the year miss it.
    const int x = 5 + fm.horizontalAdvance(TituloMes() + QLatin1Char(' '));
    return QRect(x, 0, fm.horizontalAdvance(QString::number(anio_)), 2 * altoCelda_);
}

bool TdsCalendar::CanChangeDate(const QDate& d)
{
    // Both limits are included, and an invalid limit means there is none.
    bool puede = (!minimo_.isValid() || minimo_ <= d) && (!maximo_.isValid() || d <= maximo_);
    // The hook is asked only about dates inside the limits, and can refuse one through puede. One
    // click can ask it twice, because mousePressEvent also calls this method.
    if (puede && OnCanChangeDate) OnCanChangeDate(this, d, puede);
    if (puede && !cambiarMesAnio_) puede = d.year() == anio_ && d.month() == mes_;
    return puede;
}

// Returns false with nothing changed when the date is refused. With nuevaSeleccion the old block
// is dropped, and in block mode a new one starts at hasta; without it the caller moves the end of
// the block.
bool TdsCalendar::ChangeDate(bool moverCursor, bool nuevaSeleccion, const QDate& desde, const QDate& hasta)
{
    if (!hasta.isValid() || !CanChangeDate(hasta)) return false;
    if (nuevaSeleccion) {
        // Must run before the block is cleared and before the month changes, because it finds the
        // cells from both.
        RedibujarBloque();
        inicioBloque_ = finBloque_ = QDate();
    }
    anio_ = hasta.year();
    mes_ = hasta.month();
    dia_ = hasta.day();
    if (hasta.year() == desde.year() && hasta.month() == desde.month()) {
        // Inside the month only the two cells concerned and the today mark are redrawn.
        update(RectanguloCelda(desde));
        update(RectanguloCelda(hasta));
        update(RectanguloCelda(QDate::currentDate()));
    } else {
        update();
        if (moverCursor) {
            // The same day sits elsewhere in the new month's grid. Moving the pointer onto it
            // keeps a drag on the chosen date instead of jumping to whatever day is now beneath.
            const QRect r = RectanguloCelda(hasta);
            if (!r.isEmpty()) QCursor::setPos(mapToGlobal(r.center()));
        }
    }
    // Called after the new date is in place but before the new block starts, so with
    // nuevaSeleccion the hook sees no block.
    if (OnDateChange) OnDateChange(this, desde, hasta);
    if (nuevaSeleccion && tipoSeleccion_ == stBlockSelect) inicioBloque_ = finBloque_ = hasta;
    return true;
}

void TdsCalendar::DoDateSelect()
{
    if (OnDateSelect) OnDateSelect(this);
}

void TdsCalendar::DoBlockSelect()
{
    if (OnBlockSelect) OnBlockSelect(this);
}

void TdsCalendar::NextMonth()
{
    const QDate desde = Date();
    // addMonths cuts the day to the length of the month: 31 January goes to 28 or 29 February, and
    // the next step keeps that day.
    ChangeDate(false, true, desde, desde.addMonths(1));
}

void TdsCalendar::PrevMonth()
{
    const QDate desde = Date();
    ChangeDate(false, true, desde, desde.addMonths(-1));
}

void TdsCalendar::MoverAnios(int n)
{
    const QDate desde = Date();
    ChangeDate(false, true, desde, desde.addYears(n));   // 29 February becomes 28 February
    // Brings the selector back to the real year, which differs when the change was refused.
    // Signals are blocked so this does not start another move.
    if (selectorAnio_->value() != anio_) {
        const QSignalBlocker bloqueo(selectorAnio_);
        selectorAnio_->setValue(anio_);
    }
}

void TdsCalendar::RedibujarBloque()
{
    if (!inicioBloque_.isValid()) return;
    for (QDate d = StartDate(); d <= EndDate(); d = d.addDays(1)) {
        // A block can reach beyond the visible grid, and those days have no cell to repaint.
        const QRect r = RectanguloCelda(d);
        if (!r.isEmpty()) update(r);
    }
}

void TdsCalendar::RedibujarDias()
{
    update(ZonaDias());
    if (opciones_.testFlag(soToday)) update(0, (numFilas_ - 1) * altoCelda_, width(), height());
}

void TdsCalendar::IrAHoy()
{
    const QDate hoy = QDate::currentDate();
    // The block is kept by this call and replaced below, in block mode, by today alone, which is
    // reported at once. In date mode only the date moves, with no selection reported.
    if (ChangeDate(false, false, Date(), hoy) && tipoSeleccion_ == stBlockSelect) {
        RedibujarBloque();
        inicioBloque_ = finBloque_ = hoy;
        DoBlockSelect();
    }
}

void TdsCalendar::keyPressEvent(QKeyEvent* e)
{
    // Any key closes the year selector, even one the calendar does not use.
    selectorAnio_->hide();
    const QDate actual = Date();
    const bool bloque = tipoSeleccion_ == stBlockSelect;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    int paso = 0;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (bloque) DoBlockSelect(); else DoDateSelect();
        break;
    case Qt::Key_Space:
        IrAHoy();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (cambiarMesAnio_) {
            // Page Up goes forward and Page Down back, by a month, or by a year with Ctrl.
            const int n = e->key() == Qt::Key_PageUp ? 1 : -1;
            ChangeDate(false, true, actual, ctrl ? actual.addYears(n) : actual.addMonths(n));
        }
        break;
    case Qt::Key_Left: paso = -1; break;
    case Qt::Key_Right: paso = 1; break;
    case Qt::Key_Up: paso = -7; break;
    case Qt::Key_Down: paso = 7; break;
    default:
        QWidget::keyPressEvent(e);
        // Leaves before accept(), so that the parent can still use the key.
        return;
    }
    if (paso != 0) {
        const QDate destino = actual.addDays(paso);
        if (bloque && shift) {
            // The day where Shift was first used becomes the fixed end of the block, and each
            // further arrow moves only the other end. An arrow without Shift starts a new block of
            // one day.
            if (!HayBloque()) inicioBloque_ = finBloque_ = actual;
            ChangeDate(false, false, actual, destino);
        } else {
            ChangeDate(false, true, actual, destino);
        }
    }
    // ChangeDate moved the date but not the end of the block. The range is repainted before and
    // after, because shrinking it from 10-15 to 10-14 must also clear day 15.
    if (bloque && HayBloque() && finBloque_ != Date()) {
        RedibujarBloque();
        finBloque_ = Date();
        RedibujarBloque();
    }
    e->accept();
}

void TdsCalendar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint p = e->position().toPoint();
    if (opciones_.testFlag(soTitle) && p.y() < 2 * altoCelda_) {
        // With month and year locked, the title does not react to clicks.
        if (!cambiarMesAnio_) return;
        if (TextoMes().contains(p)) {
            menuMeses_->popup(mapToGlobal(p));
        } else if (opciones_.testFlag(soYear) && TextoAnio().contains(p)) {
            // Setting the value is not a choice of the user, so it must not reach the handler that
            // moves the calendar.
            const QSignalBlocker bloqueo(selectorAnio_);
            selectorAnio_->setValue(anio_);
            selectorAnio_->move(TextoAnio().right() + 5, altoCelda_ - 12);
            selectorAnio_->show();
        }
        return;
    }
    if (ZonaDias().contains(p)) {
        selectorAnio_->hide();
        const QDate d = DateAtPos(p.x(), p.y());
        if (!d.isValid()) return;
        if (HayBloque() && StartDate() != EndDate() && CanChangeDate(d)) RedibujarBloque();
        const QDate desde = Date();
        const bool bien = ChangeDate(tipoSeleccion_ == stBlockSelect, true, desde, d);
        // When the click has moved the calendar to another month, no selection is reported; a
        // click on a day of the shown month reports it.
        if (anio_ == desde.year() && mes_ == desde.month() && tipoSeleccion_ == stDateSelect) DoDateSelect();
        // Dragging starts only from an accepted day; until the release, mouseMoveEvent extends the
        // block from it.
        if (bien && CanDragSelect()) ratonPulsado_ = true;
        return;
    }
    if (opciones_.testFlag(soToday) && p.y() >= (numFilas_ - 1) * altoCelda_) IrAHoy();
}

void TdsCalendar::mouseMoveEvent(QMouseEvent* e)
{
    if (!ratonPulsado_) return;
    const QPoint p = e->position().toPoint();
    const QDate d = DateAtPos(p.x(), p.y());
    // Movements inside the same cell are dropped, so the hooks run once per day crossed and not
    // once per pixel.
    if (!d.isValid() || d == Date()) return;
    // The starting end stays fixed. A refused day leaves the block at the last day that was
    // allowed.
    if (ChangeDate(true, false, Date(), d) && HayBloque()) {
        RedibujarBloque();
        finBloque_ = d;
        RedibujarBloque();
    }
}

void TdsCalendar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !ratonPulsado_) return;
    // Cleared before the repaint, since Forma draws a rectangle while the button is down and the
    // chosen shape has to come back.
    ratonPulsado_ = false;
    update(RectanguloCelda(Date()));
    DoBlockSelect();
}

void TdsCalendar::focusOutEvent(QFocusEvent* e)
{
    // The selector takes the focus when the user clicks it; hiding it then would close it at once.
    if (!selectorAnio_->hasFocus()) selectorAnio_->hide();
    QWidget::focusOutEvent(e);
    update();
}

// Works out the colours of a day and stores nothing. A holiday overrides the weekend colour, and
// days of the neighbouring months take the trailing colour alone, whatever weekday or holiday they
// are.
TdsCalendar::ColoresDia TdsCalendar::SetDayColors(const QDate& d) const
{
    ColoresDia c;
    c.fuente = colorTexto_;
    c.pincel = colores_.Background;
    c.lapiz = colores_.Title;
    if (d.year() == anio_ && d.month() == mes_) {
        const int dia = DiaSemanaEjecucion(d);
        if ((dia == 1 && opciones_.testFlag(soSundays)) || (dia == 7 && opciones_.testFlag(soSaturdays)))
            c.fuente = colores_.Sundays;
        if (opciones_.testFlag(soHolidays) && IsHoliday(d)) c.fuente = colores_.Holidays;
    } else {
        c.fuente = colores_.TrailingDays;
    }
    return c;
}

void TdsCalendar::Forma(QPainter& p, const QRect& r, TSelectedShape f) const
{
    // While a block is being dragged an ellipse is drawn as a rectangle; ssNone draws nothing in
    // either case.
    if (f == ssRectangle || (f != ssNone && ratonPulsado_)) p.drawRect(r);
    else if (f == ssEllipse) p.drawEllipse(r);
}

void TdsCalendar::PintarCelda(QPainter& p, const QDate& d, bool seleccionada) const
{
    const QRect r = RectanguloCelda(d);
    if (r.isEmpty()) return;
    const ColoresDia c = SetDayColors(d);
    // Fills the whole cell first, so painting a day a second time as selected fully covers its
    // plain version.
    p.fillRect(r, c.pincel);
    QColor fuente = c.fuente;
    if (seleccionada) {
        const bool otroMes = d.year() != anio_ || d.month() != mes_;
        p.setPen(QPen(colores_.Title, 1));
        if (cursorTransparente_) p.setBrush(Qt::NoBrush); else p.setBrush(colores_.Title);
        // The number must stand out from the shape: white on the filled one, black when only the
        // outline is drawn.
        fuente = otroMes ? colores_.TrailingDays : (cursorTransparente_ ? QColor(Qt::black) : QColor(Qt::white));
        Forma(p, r.adjusted(2, 2, -2, -2), forma_);
    }
    p.setFont(fuenteTexto_);
    p.setPen(fuente);
    p.drawText(r, Qt::AlignCenter, QString::number(d.day()));
}

QString TdsCalendar::TituloCompleto() const
{
    QString titulo = TituloMes();
    if (opciones_.testFlag(soYear)) titulo += QLatin1Char(' ') + QString::number(anio_);
    return titulo;
}

QString TdsCalendar::TextoCabeceraDia(int columna) const
{
    // Column 0 is the first day of the week. With Monday first (2), column 6 gives (2 - 1 + 6) % 7
    // + 1 = 1, Sunday.
    const int dia = (primerDiaByte_ - 1 + columna) % 7 + 1;
    const QString nombre = NombreDiaCortoEjecucion(dia);
    const QFontMetrics fm(fuenteTexto_);
    const int cabe = anchoCelda_ - 2;   // a pixel of air on each side
    // Drops letters from the end until the name fits the cell; a single letter is used even if it
    // is too wide.
    for (int letras = int(nombre.size()); letras > 1; --letras)
        if (fm.horizontalAdvance(nombre.left(letras)) <= cabe) return nombre.left(letras);
    return nombre.left(1);
}

// Paints in layers, each over the one before: title, headings, days, block, current day, today's
// mark, week numbers, today line and frames. Changing the order would let a cell's fill hide the
// marks on it.
void TdsCalendar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), colores_.Background);
    const int ancho = width();
    int y = 0;
    if (opciones_.testFlag(soTitle)) {
        p.fillRect(0, 0, ancho, 2 * altoCelda_, colores_.Title);
        const QString titulo = TituloCompleto();
        p.setFont(fuenteTitulo_);
        p.setPen(colorTitulo_);
        p.drawText(QRect(5, 0, ancho - 5, 2 * altoCelda_), Qt::AlignLeft | Qt::AlignVCenter, titulo);
        y = 2 * altoCelda_;
    }
    // Header row with the short weekday names.
    p.setFont(fuenteTexto_);
    p.setPen(colores_.Title);
    for (int c = 0; c < 7; ++c) {
        const int x = anchoCelda_ * (opciones_.testFlag(soWeekNumbers) ? c + 1 : c) + 5;
        p.drawText(QRect(x, y, anchoCelda_, altoCelda_), Qt::AlignCenter, TextoCabeceraDia(c));
    }
    p.drawLine(5, y + altoCelda_ - 1, ancho - 5, y + altoCelda_ - 1);

    const QDate primera = QDate(anio_, mes_, 1).addDays(-DayOffset());
    for (int i = 0; i < 42; ++i) PintarCelda(p, primera.addDays(i), false);
    if (tipoSeleccion_ == stBlockSelect && HayBloque())
        for (QDate d = StartDate(); d <= EndDate(); d = d.addDays(1)) PintarCelda(p, d, true);
    // Painted even without a block, as this is the only mark of the chosen day in date mode.
    PintarCelda(p, Date(), true);

    const QDate hoy = QDate::currentDate();
    if (opciones_.testFlag(soTodayCircle) && hoy.year() == anio_ && hoy.month() == mes_) {
        // No brush, so the ring goes round today's number without covering it.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colores_.Circle, 3));
        Forma(p, RectanguloCelda(hoy), forma_);
    }
    if (opciones_.testFlag(soWeekNumbers)) {
        const QRect zona = ZonaDias();
        p.fillRect(QRect(0, zona.top(), anchoCelda_ + 4, zona.height()), colores_.Background);
        p.setPen(colores_.Title);
        p.drawLine(anchoCelda_ - 1, zona.top(), anchoCelda_ - 1, zona.bottom());
        QFont normal = fuenteTexto_;
        normal.setBold(false);
        p.setFont(normal);
        for (int fila = 0; fila < 6; ++fila) {
            const QRect r(0, zona.top() + fila * altoCelda_, anchoCelda_, altoCelda_);
            // Each row takes the number of its first day, and that day is always the configured
            // first day of the week.
            p.drawText(r, Qt::AlignCenter, QString::number(WeekNumber(primerDiaByte_, primera.addDays(7 * fila))));
        }
    }
    if (opciones_.testFlag(soToday)) {
        const int arriba = (numFilas_ - 1) * altoCelda_;
        // Reaches down to the bottom edge, since the widget is 6 pixels taller than its rows.
        p.fillRect(0, arriba, ancho, height() - arriba, colores_.Background);
        p.setPen(colores_.Title);
        p.drawLine(5, arriba, numCols_ * anchoCelda_ + 5, arriba);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colores_.Circle, 3));
        // A small copy of today's mark before the text, in the same shape, as a key to the grid.
        Forma(p, QRect(5, arriba + 2, anchoCelda_, altoCelda_ - 2).adjusted(2, 2, -2, -2), forma_);
        QFont negrita = fuenteTexto_;
        negrita.setBold(true);
        p.setFont(negrita);
        p.setPen(colorTexto_);
        p.drawText(QRect(anchoCelda_ + 10, arriba, ancho - anchoCelda_ - 10, height() - arriba),
                   Qt::AlignLeft | Qt::AlignVCenter, textoHoy_ + TextoFechaCorta(hoy));
    }
    if (borde_ == bsSingle) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xE3, 0xE3, 0xE3), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus() && focoVisible_) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// ---------------------------------------------------------------- planner categories

void TdsPlanerCategorie::Notificar()
{
    // A category made without a planner changes silently.
    if (planner_) planner_->CategoriaCambiada();
}

void TdsPlanerCategorie::SetColor(const QColor& c)
{
    if (c == color_) return;
    color_ = c;
    Notificar();
}

// A plain dd/MM/yyyy entry marks a day as a member; an entry with "=" after the date holds that
// day's comment. Both live in the same list, so an index refers to entries and not to days.
void TdsPlanerCategorie::SetDates(const QStringList& l)
{
    fechas_ = l;
    Notificar();
}

void TdsPlanerCategorie::AddDate(const QString& entrada)
{
    fechas_.append(entrada);
    Notificar();
}

void TdsPlanerCategorie::DeleteDate(int indice)
{
    // An index outside the list is ignored, and no repaint is asked for.
    if (indice < 0 || indice >= fechas_.size()) return;
    fechas_.removeAt(indice);
    Notificar();
}

void TdsPlanerCategorie::SetDateEntry(int indice, const QString& entrada)
{
    if (indice < 0 || indice >= fechas_.size()) return;
    fechas_[indice] = entrada;
    Notificar();
}

int TdsPlanerCategorie::IndiceComentario(const QDate& d) const
{
    // The "=" is part of the prefix, so the plain entry of the same day does not match.
    const QString prefijo = TextoFechaCorta(d) + QLatin1Char('=');
    for (int i = 0; i < fechas_.size(); ++i)
        if (fechas_[i].startsWith(prefijo)) return i;
    return -1;
}

QString TdsPlanerCategorie::Comentario(const QDate& d) const
{
    const int i = IndiceComentario(d);
    // Skips the ten characters of the date and the "=": "05/03/2024=Obras|0" gives "Obras|0".
    return i < 0 ? QString() : fechas_[i].mid(TextoFechaCorta(d).size() + 1);
}

TdsPlanerCategorie& TdsPlanerCategories::Add()
{
    // Each category has its own allocation, so the returned reference stays good when more are
    // added.
    elementos_.push_back(std::make_unique<TdsPlanerCategorie>(planner_));
    return *elementos_.back();
}

void TdsPlanerCategories::EndUpdate()
{
    // Updates can be nested, and only the call that brings the count to 0 repaints. A surplus call
    // does not take it below 0.
    if (actualizando_ > 0) --actualizando_;
    if (actualizando_ == 0 && planner_) planner_->CategoriaCambiada();
}

// ---------------------------------------------------------------- planner

TdsPlanner::TdsPlanner(QWidget* padre)
    : TdsCalendar(padre), categorias_(std::make_unique<TdsPlanerCategories>(this))
{
}

void TdsPlanner::CategoriaCambiada()
{
    // During a batch of changes nothing is repainted; EndUpdate asks for it once at the end.
    if (refrescar_ && !categorias_->Actualizando()) {
        RedibujarDias();
    }
}

TdsPlanerCategorie* TdsPlanner::Activa()
{
    // Null when the active index has no category, for example just after ResetearCategorias.
    if (activa_ < 0 || activa_ >= categorias_->Count()) return nullptr;
    return &(*categorias_)[activa_];
}

void TdsPlanner::RemoveDateFromCategories(const QDate& d)
{
    const QString texto = TextoFechaCorta(d);
    for (int i = 0; i < categorias_->Count(); ++i) {
        TdsPlanerCategorie& c = (*categorias_)[i];
        // Looks for the bare date, so a comment entry for that day does not match and stays in the
        // list.
        const int j = c.Dates().indexOf(texto);
        if (j >= 0) c.DeleteDate(j);
    }
}

// Toggles the day in the active category; without an active one or with an invalid date nothing
// happens.
void TdsPlanner::SelectDeselectDate(const QDate& d)
{
    TdsPlanerCategorie* activa = Activa();
    if (!activa || !d.isValid()) return;
    const QString texto = TextoFechaCorta(d);
    const int j = activa->Dates().indexOf(texto);
    if (j >= 0) {
        activa->DeleteDate(j);
        return;
    }
    // Unless overlapping is allowed a day has one category at most, so it leaves the others before
    // it is added.
    if (!solapar_) RemoveDateFromCategories(d);
    activa->AddDate(texto);
}

// With overlapping categories the first in the list wins, the same one that gives the day its
// colour in SetDayColors.
TdsPlanerCategorie* TdsPlanner::GetDateCategorie(const QDate& d)
{
    for (int i = 0; i < categorias_->Count(); ++i)
        if ((*categorias_)[i].EsMiembro(d)) return &(*categorias_)[i];
    return nullptr;
}

// Ignores upper and lower case. An unknown name throws, so callers never get an empty reference.
TdsPlanerCategorie& TdsPlanner::CategorieByName(const QString& nombre)
{
    for (int i = 0; i < categorias_->Count(); ++i)
        if ((*categorias_)[i].Name().compare(nombre, Qt::CaseInsensitive) == 0) return (*categorias_)[i];
    throw std::runtime_error(("Categorie " + nombre + " doesn't exists.").toStdString());
}

void TdsPlanner::ResetearCategorias()
{
    // Destroys the old categories, so pointers and references taken from Activa, GetDateCategorie
    // or CategorieByName are no longer valid.
    categorias_ = std::make_unique<TdsPlanerCategories>(this);
    update();
}

void TdsPlanner::CommentDate(const QDate& d, const QString& comentario)
{
    TdsPlanerCategorie* activa = Activa();
    // Only a day of the active category can carry a comment.
    if (!activa || !activa->EsMiembro(d)) return;
    const int i = activa->IndiceComentario(d);
    const QString entrada = TextoFechaCorta(d) + QLatin1Char('=') + comentario;
    // An empty comment removes the entry; any other replaces the one in place, so a day keeps a
    // single comment.
    if (comentario.isEmpty()) {
        if (i >= 0) activa->DeleteDate(i);
    } else if (i >= 0) {
        activa->SetDateEntry(i, entrada);
    } else {
        activa->AddDate(entrada);
    }
}

// Builds the hint from a comment of up to three fields: reason, mark and hours. "Obras|0" tells
// that the service is excluded; "Obras|1|8:00-14:30" gives the alternative hours 08:00-14:30. A
// comment that lacks a needed field or has unreadable hours gives no hint.
QString TdsPlanner::HintEnPosicion(const QPoint& p) const
{
    if (activa_ < 0 || activa_ >= categorias_->Count()) return QString();
    const QDate d = DateAtPos(p.x(), p.y());
    const TdsPlanerCategorie& activa = (*categorias_)[activa_];
    if (!d.isValid() || !activa.EsMiembro(d)) return QString();
    const QString comentario = activa.Comentario(d);
    if (comentario.isEmpty()) return QString();
    const QStringList campos = comentario.split(QLatin1Char('|'));
    if (campos.size() < 2) return QString();
    const QString crlf = QStringLiteral("\r\n");
    const QString cabecera = TextoFechaCorta(d) + QLatin1Char(':') + crlf;
    bool esNumero = false;
    const int marca = campos[1].toInt(&esNumero);
    // A mark that is not a number counts as excluded, just like 0 or less, and the hours are not
    // looked at.
    if (!esNumero || marca <= 0)
        return cabecera + QStringLiteral("Servicio excluido") + crlf + QStringLiteral("Motivo: ") + campos[0];
    if (campos.size() < 3) return QString();
    const QStringList horas = campos[2].split(QLatin1Char('-'));
    if (horas.size() != 2) return QString();
    auto hora = [](const QString& s) {
        // Tries the form with seconds first, then the one without, as the stored hours may have
        // either.
        QTime t = QTime::fromString(s, QStringLiteral("H:mm:ss"));
        if (!t.isValid()) t = QTime::fromString(s, QStringLiteral("H:mm"));
        return t;
    };
    const QTime desde = hora(horas[0]), hasta = hora(horas[1]);
    if (!desde.isValid() || !hasta.isValid()) return QString();
    return cabecera + QStringLiteral("Horario alternativo: ") + desde.toString(QStringLiteral("HH:mm")) +
           QLatin1Char('-') + hasta.toString(QStringLiteral("HH:mm")) + crlf + QStringLiteral("Motivo: ") + campos[0];
}

bool TdsPlanner::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* ayuda = static_cast<QHelpEvent*>(e);
        const QString texto = (ShowHint() && hintComentarios_) ? HintEnPosicion(ayuda->pos()) : QString();
        if (texto.isEmpty()) {
            // Also takes away the hint of the previous day when the pointer moves to one without a
            // comment.
            QToolTip::hideText();
            e->ignore();
        } else {
            // A one-pixel area: moving to another day builds a new hint.
            QToolTip::showText(ayuda->globalPos(), texto, this, QRect(ayuda->pos(), QSize(1, 1)));
        }
        return true;
    }
    return TdsCalendar::event(e);
}

void TdsPlanner::DoBlockSelect()
{
    if (shift_) {
        // Cleared at once, so the next block chosen without Shift does not toggle its days.
        shift_ = false;
        if (HayBloque()) {
            RedibujarBloque();
            const QDate desde = StartDate(), hasta = EndDate();
            // Each day toggles by itself: in a block 3-5 where only 4 is a member, 3 and 5 join
            // the category and 4 leaves it.
            for (QDate d = desde; d <= hasta; d = d.addDays(1)) SelectDeselectDate(d);
            // The block is removed so the new category colours show. The base method then reports
            // a selection with no block left.
            FijarBloque(QDate(), QDate());
            update(RectanguloCelda(Date()));
        }
    }
    TdsCalendar::DoBlockSelect();
}

TdsCalendar::ColoresDia TdsPlanner::SetDayColors(const QDate& d) const
{
    ColoresDia c = TdsCalendar::SetDayColors(d);
    // The first category that holds the day sets its colours, replacing the weekend, holiday and
    // trailing ones.
    for (int i = 0; i < categorias_->Count(); ++i) {
        const TdsPlanerCategorie& cat = (*categorias_)[i];
        if (cat.EsMiembro(d)) {
            c.pincel = cat.Color();
            c.lapiz = cat.Color();
            c.fuente = Qt::white;
            break;
        }
    }
    return c;
}

void TdsPlanner::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter counts as a Shift selection, so in block mode DoBlockSelect toggles the whole
        // block. In date mode the day is toggled here, before the base class reports it.
        shift_ = true;
        if (SelectType() == stDateSelect) SelectDeselectDate(Date());
    }
    TdsCalendar::keyPressEvent(e);
}

void TdsPlanner::mousePressEvent(QMouseEvent* e)
{
    // Set before the base handler runs, because a click on the today line can finish a block
    // selection inside it.
    shift_ = e->modifiers() & Qt::ShiftModifier;
    const QPoint p = e->position().toPoint();
    // Checked before the base handler, which may change the month and with it the day under the
    // pointer.
    pulsadoEnDia_ = e->button() == Qt::LeftButton && DateAtPos(p.x(), p.y()).isValid();
    TdsCalendar::mousePressEvent(e);
}

void TdsPlanner::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a click on a day toggles it; a Shift click on the title or the today line does not.
    if (e->button() == Qt::LeftButton && pulsadoEnDia_ && (e->modifiers() & Qt::ShiftModifier) &&
        SelectType() == stDateSelect)
        SelectDeselectDate(Date());
    // The toggle above acts on the current date, not on the day under the pointer at release.
    // Clearing the flag here keeps one press from counting twice.
    if (e->button() == Qt::LeftButton) pulsadoEnDia_ = false;
    TdsCalendar::mouseReleaseEvent(e);
}
