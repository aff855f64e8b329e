#include "shared/calendario.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

// A planner of the holiday editor's shape: Monday first, title, no today line.
struct PlannerPrueba : ::testing::Test {
    TdsPlanner p;
    TdsPlanerCategorie* nacional = nullptr;
    TdsPlanerCategorie* empresa = nullptr;
    void SetUp() override
    {
        p.SetFirstDayOfWeek(dwMonday);
        p.SetYear(2016);
        p.SetMonth(3);
        p.SetDay(1);
        nacional = &p.Categories().Add();
        nacional->SetName(QStringLiteral("Nacional"));
        nacional->SetColor(Qt::red);
        empresa = &p.Categories().Add();
        empresa->SetName(QStringLiteral("Empresa"));
        empresa->SetColor(Qt::blue);
        p.SetActiveCategorie(1);
        p.show();
    }
    QPoint Centro(const QDate& d) const { return p.RectanguloCelda(d).center(); }
    QDate D(int a, int m, int d) const { return QDate(a, m, d); }
};

TEST(Calendario, AyudantesDeFecha)
{
    const struct { int anio, mes, dias; } meses[] = {
        {2016, 2, 29}, {2017, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2017, 4, 30}, {2017, 12, 31}, {2017, 1, 31}};
    for (const auto& m : meses) EXPECT_EQ(DaysPerMonth(m.anio, m.mes), m.dias) << m.anio << "/" << m.mes;
    EXPECT_EQ(YearOfDate(QDate(2016, 2, 29)), 2016);

    // Monday first (2 in the Sunday-based numbering) and Sunday first (1).
    const struct { int primerDia; QDate fila; int semana; } semanas[] = {
        {2, QDate(2015, 12, 28), 53}, {2, QDate(2016, 1, 4), 1}, {2, QDate(2018, 12, 31), 1},
        {2, QDate(2017, 1, 2), 1},    {2, QDate(2016, 12, 26), 52}, {2, QDate(2020, 12, 28), 53},
        {2, QDate(2021, 1, 4), 1},    {1, QDate(2017, 1, 1), 1},    {1, QDate(2016, 1, 3), 1},
        {1, QDate(2015, 12, 27), 52},
    };
    for (const auto& s : semanas)
        EXPECT_EQ(WeekNumber(s.primerDia, s.fila), s.semana) << s.fila.toString().toStdString();

    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(LocaleFirstDayOfWeek(), dwMonday);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LocaleFirstDayOfWeek(), dwSunday);
    QLocale::setDefault(antes);
}

TEST(Calendario, RejillaYTamano)
{
    TdsCalendar c;
    c.SetFirstDayOfWeek(dwMonday);
    EXPECT_EQ(c.FirstDayOfWeekByte(), 2);
    // Setting year, month and day 1 lands on the 1st whatever day was current (31 → February).
    c.SetDate(QDate(2016, 1, 31));
    c.SetYear(2017);
    c.SetMonth(1);
    c.SetDay(1);
    EXPECT_EQ(c.Date(), QDate(2017, 1, 1));

    // Defaults: title, today line, 28×22 cells.
    EXPECT_EQ(c.size(), QSize(7 * 28 + 10, 10 * 22 + 6));
    c.SetShowOptions(c.ShowOptions() | soWeekNumbers);
    EXPECT_EQ(c.size(), QSize(8 * 28 + 10, 10 * 22 + 6));
    c.SetShowOptions(soWeekNumbers);
    EXPECT_EQ(c.size(), QSize(8 * 28 + 10, 7 * 22 + 6));
    c.SetShowOptions(soTitle | soWeekNumbers);
    c.resize(500, 500);
    EXPECT_EQ(c.size(), QSize(8 * 28 + 10, 9 * 22 + 6)) << "the control keeps its own size";

    // February 2016 starts on Monday: the first row is a whole week of January.
    c.SetDate(QDate(2016, 2, 10));
    EXPECT_EQ(c.DayOffset(), 7);
    EXPECT_EQ(c.DateAtPos(28 + 5 + 1, 3 * 22 + 1), QDate(2016, 1, 25));
    EXPECT_EQ(c.DateAtPos(28 + 5 + 1, 4 * 22 + 1), QDate(2016, 2, 1));
    // The cell of day n is index n + offset − 1.
    EXPECT_EQ(c.RectanguloCelda(QDate(2016, 2, 1)), QRect(28 * 1 + 5, (1 + 2 + 1) * 22, 28, 22));
    // Outside the day area: the week-number column, the header, below the grid.
    EXPECT_FALSE(c.DateAtPos(10, 4 * 22 + 1).isValid());
    EXPECT_FALSE(c.DateAtPos(100, 2 * 22 + 5).isValid());
    EXPECT_FALSE(c.DateAtPos(100, 9 * 22 + 2).isValid());

    // A 31-day month starting on Sunday (the last day of a Monday week) fills all six rows.
    c.SetDate(QDate(2017, 1, 15));
    EXPECT_EQ(c.DayOffset(), 6);
    EXPECT_EQ(c.DateAtPos(28 + 5 + 1 * 28 + 1, 8 * 22 + 1), QDate(2017, 1, 31));

    // Sunday first: February 2015 starts on Sunday → a whole week of January.
    c.SetFirstDayOfWeek(dwSunday);
    EXPECT_EQ(c.FirstDayOfWeekByte(), 1);
    c.SetDate(QDate(2015, 2, 3));
    EXPECT_EQ(c.DayOffset(), 7);

    // The painted picture comes out (offscreen grab) without trouble in each layout.
    for (TShowOptions o : {TShowOptions(soTitle | soYear | soToday | soTodayCircle | soWeekNumbers), TShowOptions()}) {
        c.SetShowOptions(o);
        EXPECT_FALSE(c.grab().isNull());
    }
}

TEST(Calendario, FestivosDelProcesoYPropios)
{
    TdsCalendar c;
    EXPECT_EQ(c.IsHoliday(QDate(2016, 12, 25)), nullptr);
    c.Holidays().Add(25, 12).Name = QStringLiteral("Navidad");
    ASSERT_NE(c.IsHoliday(QDate(2030, 12, 25)), nullptr);
    EXPECT_EQ(c.IsHoliday(QDate(2030, 12, 25))->Name, QStringLiteral("Navidad"));
    FestivosProceso().Add(25, 12).Name = QStringLiteral("Del proceso");
    EXPECT_EQ(c.IsHoliday(QDate(2016, 12, 25))->Name, QStringLiteral("Del proceso")) << "the process list comes first";
    FestivosProceso().Clear();
    EXPECT_EQ(c.Holidays()[0].DisplayName(), QStringLiteral("Navidad"));
}

TEST(Calendario, TeclasYVeto)
{
    TdsCalendar c;
    c.SetFirstDayOfWeek(dwMonday);
    c.show();
    int cambios = 0, elegidos = 0;
    QDate ultimoDesde, ultimoHasta;
    c.OnDateChange = [&](TdsCalendar*, const QDate& desde, const QDate& hasta) {
        ++cambios;
        ultimoDesde = desde;
        ultimoHasta = hasta;
    };
    c.OnDateSelect = [&](TdsCalendar*) { ++elegidos; };

    const struct { const char* caso; QDate desde; int tecla; Qt::KeyboardModifiers mod; QDate hasta; } teclas[] = {
        {"Ctrl+RePág en 29/02", {2016, 2, 29}, Qt::Key_PageUp, Qt::ControlModifier, {2017, 2, 28}},
        {"Ctrl+AvPág", {2016, 2, 29}, Qt::Key_PageDown, Qt::ControlModifier, {2015, 2, 28}},
        {"RePág acorta al último día", {2016, 1, 31}, Qt::Key_PageUp, Qt::NoModifier, {2016, 2, 29}},
        {"AvPág", {2016, 3, 31}, Qt::Key_PageDown, Qt::NoModifier, {2016, 2, 29}},
        {"izquierda", {2016, 3, 1}, Qt::Key_Left, Qt::NoModifier, {2016, 2, 29}},
        {"derecha", {2016, 12, 31}, Qt::Key_Right, Qt::NoModifier, {2017, 1, 1}},
        {"arriba", {2016, 3, 10}, Qt::Key_Up, Qt::NoModifier, {2016, 3, 3}},
        {"abajo", {2016, 3, 28}, Qt::Key_Down, Qt::NoModifier, {2016, 4, 4}},
        {"espacio: hoy", {2016, 3, 28}, Qt::Key_Space, Qt::NoModifier, QDate::currentDate()},
    };
    for (const auto& t : teclas) {
        c.SetDate(t.desde);
        cambios = 0;
        QTest::keyClick(&c, Qt::Key(t.tecla), t.mod);
        EXPECT_EQ(c.Date(), t.hasta) << t.caso;
        EXPECT_EQ(cambios, 1) << t.caso;
        EXPECT_EQ(ultimoDesde, t.desde) << t.caso;
        EXPECT_EQ(ultimoHasta, t.hasta) << t.caso;
    }
    QTest::keyClick(&c, Qt::Key_Return);
    EXPECT_EQ(elegidos, 1);

    // Bounds and the veto leave the date alone and fire nothing.
    c.SetDate(QDate(2016, 3, 10));
    c.SetMinDate(QDate(2016, 3, 10));
    cambios = 0;
    QTest::keyClick(&c, Qt::Key_Left);
    EXPECT_EQ(c.Date(), QDate(2016, 3, 10));
    c.SetMinDate(QDate());
    c.OnCanChangeDate = [](TdsCalendar*, const QDate& hasta, bool& puede) { puede = hasta.day() != 11; };
    QTest::keyClick(&c, Qt::Key_Right);
    EXPECT_EQ(c.Date(), QDate(2016, 3, 10));
    QTest::keyClick(&c, Qt::Key_Down);
    EXPECT_EQ(c.Date(), QDate(2016, 3, 17));
    EXPECT_EQ(cambios, 1);
    c.OnCanChangeDate = nullptr;

    // Without month changes: Page Up is ignored, a trailing day of the next month is refused.
    c.SetCanChangeMonthYear(false);
    EXPECT_TRUE(c.BotonMesSiguiente()->isHidden());
    c.SetDate(QDate(2016, 3, 31));
    cambios = 0;
    QTest::keyClick(&c, Qt::Key_PageUp);
    QTest::mouseClick(&c, Qt::LeftButton, {}, c.RectanguloCelda(QDate(2016, 4, 2)).center());
    QTest::keyClick(&c, Qt::Key_Right);
    EXPECT_EQ(c.Date(), QDate(2016, 3, 31));
    EXPECT_EQ(cambios, 0);
    c.SetCanChangeMonthYear(true);
    EXPECT_FALSE(c.BotonMesSiguiente()->isHidden());
    QTest::mouseClick(&c, Qt::LeftButton, {}, c.RectanguloCelda(QDate(2016, 4, 2)).center());
    EXPECT_EQ(c.Date(), QDate(2016, 4, 2));

    // The month buttons and the month menu.
    c.SetDate(QDate(2016, 1, 31));
    c.BotonMesSiguiente()->click();
    EXPECT_EQ(c.Date(), QDate(2016, 2, 29));
    c.BotonMesAnterior()->click();
    EXPECT_EQ(c.Date(), QDate(2016, 1, 29));
    c.MenuMeses()->actions().at(3)->trigger();
    EXPECT_EQ(c.Date(), QDate(2016, 4, 29));
}

TEST(Calendario, SeleccionDeBloque)
{
    TdsCalendar c;
    c.SetFirstDayOfWeek(dwMonday);
    c.SetSelectType(stBlockSelect);
    c.show();
    int bloques = 0;
    c.OnBlockSelect = [&](TdsCalendar*) { ++bloques; };
    c.SetDate(QDate(2016, 3, 10));
    EXPECT_FALSE(c.StartDate().isValid());

    // Shift+arrows anchor the block on the current day and extend it.
    QTest::keyClick(&c, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&c, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(c.StartDate(), QDate(2016, 3, 8));
    EXPECT_EQ(c.EndDate(), QDate(2016, 3, 10));
    QTest::keyClick(&c, Qt::Key_Return);
    EXPECT_EQ(bloques, 1);
    // A plain arrow starts a new block on the target.
    QTest::keyClick(&c, Qt::Key_Down);
    EXPECT_EQ(c.StartDate(), QDate(2016, 3, 15));
    EXPECT_EQ(c.EndDate(), QDate(2016, 3, 15));

    // A mouse drag selects the dragged range and reports it on release.
    QTest::mousePress(&c, Qt::LeftButton, {}, c.RectanguloCelda(QDate(2016, 3, 22)).center());
    EXPECT_TRUE(c.Arrastrando());
    QMouseEvent mover(QEvent::MouseMove, c.RectanguloCelda(QDate(2016, 3, 19)).center(),
                      c.mapToGlobal(c.RectanguloCelda(QDate(2016, 3, 19)).center()), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&c, &mover);
    QTest::mouseRelease(&c, Qt::LeftButton, {}, c.RectanguloCelda(QDate(2016, 3, 19)).center());
    EXPECT_FALSE(c.Arrastrando());
    EXPECT_EQ(bloques, 2);
    EXPECT_EQ(c.StartDate(), QDate(2016, 3, 19));
    EXPECT_EQ(c.EndDate(), QDate(2016, 3, 22));
    EXPECT_EQ(c.Date(), QDate(2016, 3, 19));

    // Space goes to today and makes it the block.
    QTest::keyClick(&c, Qt::Key_Space);
    EXPECT_EQ(c.StartDate(), QDate::currentDate());
    EXPECT_EQ(c.EndDate(), QDate::currentDate());
    EXPECT_EQ(bloques, 3);
}

TEST_F(PlannerPrueba, MarcarYDesmarcar)
{
    p.SelectDeselectDate(D(2016, 3, 8));
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 8)), empresa);
    p.SelectDeselectDate(D(2016, 3, 8));
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 8)), nullptr) << "a second toggle removes the day";

    // Without overlap a day held by another category moves; with overlap it ends in both.
    nacional->AddDate(QStringLiteral("19/03/2016"));
    p.SelectDeselectDate(D(2016, 3, 19));
    EXPECT_EQ(nacional->Dates(), QStringList());
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 19)), empresa);
    p.SelectDeselectDate(D(2016, 3, 19));
    nacional->AddDate(QStringLiteral("19/03/2016"));
    p.SetOverlapDates(true);
    p.SelectDeselectDate(D(2016, 3, 19));
    EXPECT_TRUE(nacional->EsMiembro(D(2016, 3, 19)));
    EXPECT_TRUE(empresa->EsMiembro(D(2016, 3, 19)));
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 19)), nacional) << "the lower index colours the day";
    const QImage imagen = p.grab().toImage();
    EXPECT_EQ(imagen.pixelColor(p.RectanguloCelda(D(2016, 3, 19)).topLeft() + QPoint(1, 1)), QColor(Qt::red));

    // Comments: only on a member day of the active category; a comment entry alone is no membership.
    p.CommentDate(D(2016, 3, 19), QStringLiteral("Fiesta|0"));
    EXPECT_EQ(empresa->Comentario(D(2016, 3, 19)), QStringLiteral("Fiesta|0"));
    p.CommentDate(D(2016, 3, 19), QStringLiteral("Otra|0"));
    EXPECT_EQ(empresa->Dates(), QStringList({QStringLiteral("19/03/2016"), QStringLiteral("19/03/2016=Otra|0")}));
    p.CommentDate(D(2016, 3, 20), QStringLiteral("No es miembro"));
    EXPECT_EQ(empresa->IndiceComentario(D(2016, 3, 20)), -1);
    p.RemoveDateFromCategories(D(2016, 3, 19));
    EXPECT_EQ(empresa->Dates(), QStringList({QStringLiteral("19/03/2016=Otra|0")}));
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 19)), nullptr);

    EXPECT_EQ(&p.CategorieByName(QStringLiteral("EMPRESA")), empresa);
    try {
        p.CategorieByName(QStringLiteral("Local"));
        ADD_FAILURE() << "an unknown category must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Categorie Local doesn't exists.");
    }
    p.ResetearCategorias();
    EXPECT_EQ(p.Categories().Count(), 0);
    p.SelectDeselectDate(D(2016, 3, 8));   // no active category left: nothing happens
}

TEST_F(PlannerPrueba, RatonYTeclado)
{
    // Date mode: a plain click only moves; Shift+click toggles; Enter toggles.
    QTest::mouseClick(&p, Qt::LeftButton, {}, Centro(D(2016, 3, 9)));
    EXPECT_EQ(p.Date(), D(2016, 3, 9));
    EXPECT_TRUE(empresa->Dates().isEmpty());
    QTest::mouseClick(&p, Qt::LeftButton, Qt::ShiftModifier, Centro(D(2016, 3, 9)));
    EXPECT_TRUE(empresa->EsMiembro(D(2016, 3, 9)));
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_FALSE(empresa->EsMiembro(D(2016, 3, 9)));

    // Block mode: without Shift a click only moves the current day.
    p.SetSelectType(stBlockSelect);
    QTest::mouseClick(&p, Qt::LeftButton, {}, Centro(D(2016, 3, 14)));
    EXPECT_EQ(p.Date(), D(2016, 3, 14));
    EXPECT_TRUE(empresa->Dates().isEmpty());
    // With Shift a click toggles that one day.
    QTest::mouseClick(&p, Qt::LeftButton, Qt::ShiftModifier, Centro(D(2016, 3, 14)));
    EXPECT_EQ(empresa->Dates(), QStringList({QStringLiteral("14/03/2016")}));
    // A Shift drag toggles the whole range: the day already in leaves it.
    QTest::mousePress(&p, Qt::LeftButton, Qt::ShiftModifier, Centro(D(2016, 3, 12)));
    for (int d : {13, 14, 15, 16}) {
        QMouseEvent mover(QEvent::MouseMove, Centro(D(2016, 3, d)), p.mapToGlobal(Centro(D(2016, 3, d))),
                          Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(&p, &mover);
    }
    QTest::mouseRelease(&p, Qt::LeftButton, Qt::ShiftModifier, Centro(D(2016, 3, 16)));
    for (int d = 12; d <= 16; ++d) EXPECT_EQ(empresa->EsMiembro(D(2016, 3, d)), d != 14) << d;
    // Enter in block mode toggles the keyboard block.
    p.SetDate(D(2016, 3, 21));
    QTest::keyClick(&p, Qt::Key_Space);   // clears the block onto today
    p.SetDate(D(2016, 3, 21));
    QTest::keyClick(&p, Qt::Key_Down);
    QTest::keyClick(&p, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_TRUE(empresa->EsMiembro(D(2016, 3, 28)));
    EXPECT_TRUE(empresa->EsMiembro(D(2016, 3, 29)));
}

TEST_F(PlannerPrueba, HintsDeComentario)
{
    p.SetShowHint(true);
    p.SetShowCommentHint(true);
    const struct { int dia; const char* comentario; const char* hint; } casos[] = {
        {1, "Inventario|0", "01/03/2016:\r\nServicio excluido\r\nMotivo: Inventario"},
        {2, "Obras|1|09:00:00-14:00:00", "02/03/2016:\r\nHorario alternativo: 09:00-14:00\r\nMotivo: Obras"},
        {3, "Obras|1", ""},               // a positive flag needs the hours
        {4, "Sin marca", ""},             // the flag itself is missing
        {7, "Huelga|x", "07/03/2016:\r\nServicio excluido\r\nMotivo: Huelga"},
        {8, "Cierre por obras|1|08:00:00-15:30:00", "08/03/2016:\r\nHorario alternativo: 08:00-15:30\r\nMotivo: Cierre por obras"},   // blanks are no separator
    };
    for (const auto& c : casos) {
        p.SelectDeselectDate(D(2016, 3, c.dia));
        p.CommentDate(D(2016, 3, c.dia), QString::fromUtf8(c.comentario));
    }
    for (const auto& c : casos)
        EXPECT_EQ(p.HintEnPosicion(Centro(D(2016, 3, c.dia))), QString::fromUtf8(c.hint)) << c.comentario;

    // The hint event shows the text of the day under the pointer, and nothing with ShowHint off.
    QHelpEvent ayuda(QEvent::ToolTip, Centro(D(2016, 3, 1)), p.mapToGlobal(Centro(D(2016, 3, 1))));
    QApplication::sendEvent(&p, &ayuda);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(casos[0].hint));
    QToolTip::hideText();
    p.SetShowHint(false);
    QHelpEvent otra(QEvent::ToolTip, Centro(D(2016, 3, 2)), p.mapToGlobal(Centro(D(2016, 3, 2))));
    QApplication::sendEvent(&p, &otra);
    EXPECT_NE(QToolTip::text(), QString::fromUtf8(casos[1].hint));
    p.SetShowHint(true);

    // A day with only a comment entry is no member: no colour, no hint.
    empresa->AddDate(QStringLiteral("10/03/2016=Suelto|0"));
    EXPECT_TRUE(p.HintEnPosicion(Centro(D(2016, 3, 10))).isEmpty());
    EXPECT_EQ(p.GetDateCategorie(D(2016, 3, 10)), nullptr);
    // Another active category: the hints follow it.
    p.SetActiveCategorie(0);
    EXPECT_TRUE(p.HintEnPosicion(Centro(D(2016, 3, 1))).isEmpty());
}
