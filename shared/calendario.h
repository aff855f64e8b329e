/*
 * Declares a month grid widget on top of QWidget and a planner that extends it with coloured
 * groups of days. The calendar keeps one current day and an optional block of days, and owners
 * learn of changes through assignable callbacks. The planner reuses this through virtual hooks,
 * replacing those that allow dragging, finish a block and colour a day. Its categories store days
 * as text and hold a pointer back to the planner, so that a change in one can reach the widget.
 * Dates are plain QDate values, and an invalid one stands for no block.
 */
#pragma once
// Month calendar and year-planner controls: a grid of the days of one month, single-day or block
// selection, and (planner) coloured categories of days with comments and hints.

#include <QColor>
#include <QDate>
#include <QFlags>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSpinBox;
class QToolButton;

enum TSelectedShape { ssNone, ssEllipse, ssRectangle };
enum TSelectType { stDateSelect, stBlockSelect };
// Each option is a separate bit so that options can be combined; a new one needs the next free
// bit, 0x100.
enum TShowOption {
    soHolidays = 0x01, soSundays = 0x02, soSaturdays = 0x04, soTitle = 0x08,
    soYear = 0x10, soWeekNumbers = 0x20, soToday = 0x40, soTodayCircle = 0x80
};
// The flag operators declared with this type let soTitle | soYear yield a TShowOptions. Without
// them the result would be a plain int, which does not convert implicitly to the flags type.
Q_DECLARE_FLAGS(TShowOptions, TShowOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShowOptions)
enum TDayOfWeek { dwMonday, dwTuesday, dwWednesday, dwThursday, dwFriday, dwSaturday, dwSunday };
enum TButtonDirection { bdMonthUp, bdMonthDown };
enum TBorderStyle { bsNone, bsSingle };

class TdsCalendar;
using TOnDateChange = std::function<void(TdsCalendar* sender, const QDate& desde, const QDate& hasta)>;
using TCanChangeDateEvent = std::function<void(TdsCalendar* sender, const QDate& hasta, bool& puede)>;
using TNotifyEvent = std::function<void(TdsCalendar* sender)>;

// Date helpers. "No date" is an invalid QDate throughout.
int DaysPerMonth(int anio, int mes);
TDayOfWeek LocaleFirstDayOfWeek();
// Three weekday numberings meet here. A Wednesday is 4 in this one, 2 as dwWednesday in TDayOfWeek
// and 3 from QDate::dayOfWeek, so convert before comparing or passing values across.
int DiaSemanaEjecucion(const QDate& fecha);              // 1 Sunday .. 7 Saturday
int WeekNumber(int primerDia, const QDate& fecha);       // primerDia in the 1 Sunday .. 7 Saturday numbering
int YearOfDate(const QDate& fecha);
// This text is also the key by which a category recognises its days. Changing the format would
// stop entries already stored from matching.
QString TextoFechaCorta(const QDate& fecha);             // dd/mm/yyyy

// A holiday recurs every year on its day and month.
struct THoliday {
    int Day = 1;
    int Month = 1;
    QString Name;
    // The fallback is for display only; Name itself stays empty.
    QString DisplayName() const { return Name.isEmpty() ? QStringLiteral("THoliday") : Name; }
};

class THolidays {
public:
    // Takes no name, so the caller sets it through the returned reference, which is valid only
    // until Clear destroys the entries.
    THoliday& Add(int dia, int mes);
    int Count() const { return int(elementos_.size()); }
    // The index is not checked and must lie in 0..Count()-1; a negative one turns into a huge
    // size_t.
    const THoliday& operator[](int i) const { return elementos_[size_t(i)]; }
    void Clear() { elementos_.clear(); }
    const THoliday* Buscar(int dia, int mes) const;
private:
    std::deque<THoliday> elementos_;   // stable addresses for Add's result
};
THolidays& FestivosProceso();            // the process-wide list, consulted before a control's own

struct TdsCalendarColors {
    QColor Background{0xFF, 0xFF, 0xE1};   // clInfoBk
    QColor Title{0x00, 0x00, 0x80};        // clNavy
    QColor Circle{0xFF, 0x00, 0x00};       // clRed
    QColor Holidays{0xFF, 0x00, 0x00};
    QColor Sundays{0xFF, 0x00, 0x00};      // also Saturdays
    QColor TrailingDays{0xC0, 0xC0, 0xC0}; // clSilver
};

// The current day lives in three integers and the block in two dates, independently of each other,
// so code that moves one has to decide what happens to the other.
class TdsCalendar : public QWidget {
public:
    explicit TdsCalendar(QWidget* padre = nullptr);
    ~TdsCalendar() override;

    // Colours: change a member through SetColors so the control repaints.
    const TdsCalendarColors& Colors() const { return colores_; }
    void SetColors(const TdsCalendarColors& c);

    // Built afresh on each call. Year, month and day must together name a real day: going from 31
    // January to month 2 without lowering the day would give an invalid date here.
    QDate Date() const { return QDate(anio_, mes_, dia_); }
    void SetDate(const QDate& d);
    int Year() const { return anio_; }
    int Month() const { return mes_; }
    int Day() const { return dia_; }
    void SetYear(int v);
    void SetMonth(int v);
    void SetDay(int v);
    QDate StartDate() const;
    QDate EndDate() const;
    // Counts from 1 within the year, so 1 February gives 32.
    int DayNumber() const { return Date().dayOfYear(); }
    const THoliday* IsHoliday(const QDate& d) const;
    QDate DateAtPos(int x, int y) const;
    QRect RectanguloCelda(const QDate& d) const;   // the cell of a visible date, empty when not shown

    THolidays& Holidays() { return festivos_; }
    TDayOfWeek FirstDayOfWeek() const { return primerDia_; }
    void SetFirstDayOfWeek(TDayOfWeek d);
    int FirstDayOfWeekByte() const { return primerDiaByte_; }
    int DayOffset() const;
    TShowOptions ShowOptions() const { return opciones_; }
    void SetShowOptions(TShowOptions o);
    int CellWidth() const { return anchoCelda_; }
    int CellHeight() const { return altoCelda_; }
    void SetCellWidth(int v);
    void SetCellHeight(int v);
    int NumCols() const { return numCols_; }
    int NumRows() const { return numFilas_; }
    QString TodayString() const { return textoHoy_; }
    // The call to update() only schedules a repaint, so several property changes in a row are
    // normally drawn once.
    void SetTodayString(const QString& s) { textoHoy_ = s; update(); }
    TSelectType SelectType() const { return tipoSeleccion_; }
    void SetSelectType(TSelectType t);
    bool CanChangeMonthYear() const { return cambiarMesAnio_; }
    void SetCanChangeMonthYear(bool v);
    TSelectedShape SelectedShape() const { return forma_; }
    void SetSelectedShape(TSelectedShape f);
    bool TransparentCursor() const { return cursorTransparente_; }
    void SetTransparentCursor(bool v);
    TBorderStyle BorderStyle() const { return borde_; }
    void SetBorderStyle(TBorderStyle b);
    bool ShowFocusRect() const { return focoVisible_; }
    void SetShowFocusRect(bool v) { focoVisible_ = v; update(); }
    QDate MinDate() const { return minimo_; }
    QDate MaxDate() const { return maximo_; }
    // Only stores the limit. With 5 May current, setting 10 May as the minimum leaves 5 May
    // current until something else changes it.
    void SetMinDate(const QDate& d) { minimo_ = d; }
    void SetMaxDate(const QDate& d) { maximo_ = d; }
    QFont TextFont() const { return fuenteTexto_; }
    QFont TitleFont() const { return fuenteTitulo_; }
    QColor TextFontColor() const { return colorTexto_; }
    QColor TitleFontColor() const { return colorTitulo_; }
    // QFont carries no colour, hence the second argument. Leaving it out passes black rather than
    // keeping the colour in use.
    void SetTextFont(const QFont& f, const QColor& color = Qt::black);
    void SetTitleFont(const QFont& f, const QColor& color = Qt::white);
    bool ShowHint() const { return mostrarHint_; }
    void SetShowHint(bool v) { mostrarHint_ = v; }
    bool Arrastrando() const { return ratonPulsado_; }

    // Inner widgets, for owners that lay planners out and for tests.
    QToolButton* BotonMesSiguiente() const { return botonSiguiente_; }
    QToolButton* BotonMesAnterior() const { return botonAnterior_; }
    QSpinBox* SelectorAnio() const { return selectorAnio_; }
    QMenu* MenuMeses() const { return menuMeses_; }

    void NextMonth();
    void PrevMonth();

    // These callbacks start empty, and calling an empty std::function throws
    // std::bad_function_call, so test each one before invoking it.
    TNotifyEvent OnDateSelect;
    TNotifyEvent OnBlockSelect;
    TOnDateChange OnDateChange;
    // The handler returns nothing and answers by writing to the bool it receives by reference, so
    // the caller must give that bool a value beforehand in case the handler leaves it alone.
    TCanChangeDateEvent OnCanChangeDate;

    // Text of the weekday header of column 0..6: the short name of the
    // program's language, cut to two letters or one when the column is too
    // narrow for it (headers never run into each other).
    QString TextoCabeceraDia(int columna) const;
    // The month's title as drawn ("Enero 2026").
    QString TituloCompleto() const;

protected:
    virtual bool CanChangeDate(const QDate& d);
    virtual bool ChangeDate(bool moverCursor, bool nuevaSeleccion, const QDate& desde, const QDate& hasta);
    // A hook rather than a plain test of the selection type, because the planner adds a further
    // condition to it.
    virtual bool CanDragSelect() const { return tipoSeleccion_ == stBlockSelect; }
    virtual void DoDateSelect();
    virtual void DoBlockSelect();
    // The three colours start as invalid QColor values, so whoever builds one of these has to fill
    // in those that will be used.
    struct ColoresDia {
        QColor fuente, pincel, lapiz;
        bool pincelVacio = false;
    };
    virtual ColoresDia SetDayColors(const QDate& d) const;

    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Returning false tells Qt that the focus did not move, and QWidget then delivers Tab to
    // keyPressEvent like other keys.
    bool focusNextPrevChild(bool) override { return false; }   // the arrow keys and Tab stay with the grid

    void RedibujarBloque();      // invalidates every visible cell of the block
    void RedibujarDias();        // invalidates the day area and the today line
    // Only the start is tested, so a block is cleared by storing an invalid start, as
    // FijarBloque(QDate(), QDate()) does.
    bool HayBloque() const { return inicioBloque_.isValid(); }
    // Stores both ends as given, neither sorted nor repainted. Code that walks the block must
    // allow for a start of the 20th and an end of the 12th, and cells leaving the block must be
    // invalidated while the old ends are still known.
    void FijarBloque(const QDate& a, const QDate& b) { inicioBloque_ = a; finBloque_ = b; }
    // Moves the end and keeps the start as an anchor: a block from 10 to 14 becomes 10 to 7 when
    // the end goes to 7. Without a start, HayBloque stays false whatever the end is.
    void FinBloque(const QDate& b) { finBloque_ = b; }

private:
    void Redimensionar();
    void ColocarBotones();
    void IrAHoy();
    void MoverAnios(int n);
    QRect ZonaDias() const;
    QRect RectanguloIndice(int indice) const;
    QRect TextoMes() const;
    QRect TextoAnio() const;
    QString TituloMes() const;
    void PintarCelda(class QPainter& p, const QDate& d, bool seleccionada) const;
    void Forma(class QPainter& p, const QRect& r, TSelectedShape f) const;

    // These have no initializer, nor does primerDia_, so the constructor must set them before
    // anything reads the date or the first weekday.
    int anio_, mes_, dia_;
    int anchoCelda_ = 28, altoCelda_ = 22;
    int numCols_ = 7, numFilas_ = 10;
    TdsCalendarColors colores_;
    // The value is 0xDB, which is all the options except soSaturdays (0x04) and soWeekNumbers
    // (0x20).
    TShowOptions opciones_ = soHolidays | soSundays | soTitle | soYear | soToday | soTodayCircle;
    TDayOfWeek primerDia_;
    int primerDiaByte_ = 2;
    QString textoHoy_ = QStringLiteral("Today: ");
    bool ratonPulsado_ = false;
    QDate inicioBloque_, finBloque_;
    TSelectType tipoSeleccion_ = stDateSelect;
    bool cambiarMesAnio_ = true;
    THolidays festivos_;
    TSelectedShape forma_ = ssEllipse;
    bool cursorTransparente_ = false;
    // Both start invalid, meaning that no limit has been set.
    QDate minimo_, maximo_;
    TBorderStyle borde_ = bsNone;
    bool focoVisible_ = true;
    bool mostrarHint_ = false;
    QFont fuenteTexto_, fuenteTitulo_;
    QColor colorTexto_ = Qt::black, colorTitulo_ = Qt::white;
    QToolButton* botonSiguiente_ = nullptr;
    QToolButton* botonAnterior_ = nullptr;
    QSpinBox* selectorAnio_ = nullptr;
    QMenu* menuMeses_ = nullptr;
};

// Declared ahead because the categories point to the planner while the planner owns them.
class TdsPlanner;

// One string list holds both membership and comments, so a day may appear in it twice, once in
// each form. The planner pointer does not own anything.
class TdsPlanerCategorie {
public:
    explicit TdsPlanerCategorie(TdsPlanner* planner) : planner_(planner) {}
    QString Name() const { return nombre_; }
    // Neither notifies the planner nor checks for duplicates; keeping names distinct is up to the
    // caller, which matters to CategorieByName.
    void SetName(const QString& n) { nombre_ = n; }
    QString DisplayName() const { return nombre_.isEmpty() ? QStringLiteral("TdsPlanerCategorie") : nombre_; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    // Member days are "dd/mm/yyyy" entries; "dd/mm/yyyy=comment" entries carry comments only.
    const QStringList& Dates() const { return fechas_; }
    void SetDates(const QStringList& l);
    void AddDate(const QString& entrada);
    void DeleteDate(int indice);
    void SetDateEntry(int indice, const QString& entrada);
    // Compares whole entries, so "05/03/2026" makes 5 March a member while "05/03/2026=Dentist"
    // alone does not.
    bool EsMiembro(const QDate& d) const { return fechas_.contains(TextoFechaCorta(d)); }
    QString Comentario(const QDate& d) const;
    int IndiceComentario(const QDate& d) const;
private:
    void Notificar();
    TdsPlanner* planner_;
    QString nombre_;
    QStringList fechas_;
    QColor color_{0x00, 0x80, 0x00};   // clGreen
};

class TdsPlanerCategories {
public:
    explicit TdsPlanerCategories(TdsPlanner* planner) : planner_(planner) {}
    TdsPlanerCategorie& Add();
    int Count() const { return int(elementos_.size()); }
    TdsPlanerCategorie& operator[](int i) { return *elementos_[size_t(i)]; }
    const TdsPlanerCategorie& operator[](int i) const { return *elementos_[size_t(i)]; }
    // A counter rather than a flag, so that updates can nest: after two calls it is 2, and
    // Actualizando stays true until it is back to 0. Pair each call with EndUpdate.
    void BeginUpdate() { ++actualizando_; }
    void EndUpdate();
    bool Actualizando() const { return actualizando_ > 0; }
private:
    TdsPlanner* planner_;
    // Each category has its own allocation, so references to it survive when the vector grows and
    // moves its pointers.
    std::vector<std::unique_ptr<TdsPlanerCategorie>> elementos_;
    int actualizando_ = 0;
};

class TdsPlanner : public TdsCalendar {
public:
    explicit TdsPlanner(QWidget* padre = nullptr);

    TdsPlanerCategories& Categories() { return *categorias_; }
    int ActiveCategorie() const { return activa_; }
    // Stores the index without checking it against Count() or asking for a repaint, so it can be
    // set before the category exists.
    void SetActiveCategorie(int i) { activa_ = i; }
    bool OverlapDates() const { return solapar_; }
    // Changes only the flag; days already shared by several categories stay as they are.
    void SetOverlapDates(bool v) { solapar_ = v; }
    bool RefreshEnabled() const { return refrescar_; }
    void SetRefreshEnabled(bool v) { refrescar_ = v; }
    bool ShowCommentHint() const { return hintComentarios_; }
    void SetShowCommentHint(bool v) { hintComentarios_ = v; }

    void SelectDeselectDate(const QDate& d);
    void RemoveDateFromCategories(const QDate& d);
    TdsPlanerCategorie* GetDateCategorie(const QDate& d);
    TdsPlanerCategorie& CategorieByName(const QString& nombre);   // throws std::runtime_error when unknown
    void ResetearCategorias();
    void CommentDate(const QDate& d, const QString& comentario);
    QString HintEnPosicion(const QPoint& p) const;   // the comment hint of the day under p, empty when none

    void CategoriaCambiada();   // called by the categories

protected:
    // Narrows the base rule: block mode alone is not enough, Shift must count as held too. No
    // event is passed in, so shift_ has to be current before this is asked.
    bool CanDragSelect() const override { return SelectType() == stBlockSelect && shift_; }
    void DoBlockSelect() override;
    ColoresDia SetDayColors(const QDate& d) const override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    TdsPlanerCategorie* Activa();
    // Owned here and destroyed with the planner, so the pointers back to it do not outlive it in
    // normal use.
    std::unique_ptr<TdsPlanerCategories> categorias_;
    int activa_ = 0;
    bool solapar_ = false;
    bool shift_ = false;
    bool refrescar_ = false;
    bool hintComentarios_ = false;
    bool pulsadoEnDia_ = false;
};
