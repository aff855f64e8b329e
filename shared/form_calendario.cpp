/*
 * Edits the calendar days of one owner (nation, region, town, company, worker or client) for one
 * year on twelve month planners. The constructor builds the widgets and colour categories; days
 * are read at the first show, because the caller sets `campo`, `valor` and `tipo` in between.
 * MostrarAnho clears the planners, FiltrarDias reads rows into `filas_` and MostrarDias puts them
 * in the category of their level. Edits go into the active category, the one `tipo` selects, and
 * GrabarCalendario collects that category and stores it under `anhoMostrado_`.
 */
#include "shared/form_calendario.h"

#include "shared/bd.h"
#include "shared/calendario.h"
#include "shared/calendario_bd.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace form_calendario_aux {
// caltypes.color keeps the Windows colour layout 0x00BBGGRR.
QColor ColorWindows(qint64 valor)
{
    // Red is the low byte, so the channels are taken from the low end up: 0x00FF8000 gives red 0,
    // green 128 and blue 255.
    return QColor(int(valor & 0xFF), int((valor >> 8) & 0xFF), int((valor >> 16) & 0xFF));
}
// Ordered by level code, with code n at position n - 1: code 4 is "emp". The constructor and
// CargarCategorias both build the names "color_emp" and "nombre_emp" from this list, which is how
// the loaded colour and name find their labels.
const char* const kNombresLeyenda[6] = {"nacion", "region", "munic", "emp", "oper", "cli"};
}   // namespace form_calendario_aux

// Hands out a reference to a static, so a provider assigns its function through it. It starts
// empty, and the constructor checks it once to enable the print button, so it has to be assigned
// before an editor is created.
std::function<void(TFormCalendario&)>& TFormCalendario::Impresion()
{
    static std::function<void(TFormCalendario&)> abridor;
    return abridor;
}

TFormCalendario::TFormCalendario(QSqlDatabase db, QWidget* padre)
    : QDialog(padre), db_(db)
{
    setObjectName(QStringLiteral("FormCalendario"));
    auto* principal = new QVBoxLayout(this);
    auto* rejilla = new QGridLayout;
    for (int i = 1; i <= 12; ++i) {
        auto* p = new TdsPlanner(this);
        p->setObjectName(QStringLiteral("mes%1").arg(i));
        // Four months to a row: i = 6 goes to row 1, column 1, counted from 0. `meses_` is filled
        // in month order, so month m is at index m - 1, which Mes and MostrarDias rely on.
        rejilla->addWidget(p, (i - 1) / 4, (i - 1) % 4);
        meses_.append(p);
    }
    principal->addLayout(rejilla);

    auto* barra = new QHBoxLayout;
    anho_ = new QSpinBox(this);
    anho_->setObjectName(QStringLiteral("anho"));
    anho_->setRange(2000, 3000);
    anho_->setValue(QDate::currentDate().year());
    barra->addWidget(anho_);
    auto boton = [&](const char* nombre, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), this);
        b->setObjectName(QString::fromLatin1(nombre));
        barra->addWidget(b);
        return b;
    };
    QPushButton* imprimir = boton("BImprimir", "Imprimir");
    QPushButton* grabar = boton("BGrabar", "Grabar");
    QPushButton* limpiar = boton("BLimpiar", "Limpiar");
    QPushButton* salir = boton("BSalir", "Salir");
    checkSuperiores_ = new QCheckBox(QStringLiteral("Mostrar calendarios generales"), this);
    checkSuperiores_->setObjectName(QStringLiteral("Check_superiores"));
    checkSuperiores_->setChecked(true);
    checkComentarios_ = new QCheckBox(QStringLiteral("Mostrar comentarios de los días"), this);
    checkComentarios_->setObjectName(QStringLiteral("Check_comentarios"));
    checkComentarios_->setChecked(true);
    barra->addWidget(checkSuperiores_);
    barra->addWidget(checkComentarios_);
    principal->addLayout(barra);

    // Legend and hierarchy.
    auto* leyenda = new QHBoxLayout;
    for (const char* n : form_calendario_aux::kNombresLeyenda) {
        auto* caja = new QLabel(this);
        caja->setObjectName(QStringLiteral("color_%1").arg(QLatin1String(n)));
        caja->setFixedSize(16, 16);
        caja->setAutoFillBackground(true);
        auto* nombre = new QLabel(this);
        nombre->setObjectName(QStringLiteral("nombre_%1").arg(QLatin1String(n)));
        leyenda->addWidget(caja);
        leyenda->addWidget(nombre);
    }
    principal->addLayout(leyenda);
    auto* jerarquia = new QHBoxLayout;
    jerarquia->addWidget(new QLabel(QStringLiteral("Los calendarios se complementan\r\nsiguiendo la siguiente jerarquía:"), this));
    // Object name on the left, visible text on the right. FiltrarDias picks the labels to blacken
    // by object name, so the names here and in its lists must stay the same, whatever the
    // translation does to the texts.
    const char* const niveles[][2] = {{"NACIONAL", "NACIONAL"}, {"Label_nac_reg", "|"}, {"REGIONAL", "REGIONAL"},
                                      {"Label_reg_loc", "|"},   {"LOCAL", "LOCAL"},     {"Label_loc_emp", "/"},
                                      {"Label_loc_cli", "\\"},  {"EMPRESA", "EMPRESA"}, {"CLIENTE", "CLIENTE"},
                                      {"Label_emp_op", "|"},    {"OPERARIO", "OPERARIO"}};
    for (const auto& n : niveles) {
        auto* l = new QLabel(QString::fromLatin1(n[1]), this);
        l->setObjectName(QString::fromLatin1(n[0]));
        jerarquia->addWidget(l);
        jerarquia_.append(l);
    }
    principal->addLayout(jerarquia);
    label1_ = new QLabel(QStringLiteral("Para seleccionarlos, mantenga pulsada la tecla \"MAYS\". "
                                        "Puede seleccionar un sólo día o un bloque arrastrando el ratón."),
                         this);
    label1_->setObjectName(QStringLiteral("Label1"));
    labelCuantos_ = new QLabel(QStringLiteral("%d días seleccionados"), this);
    labelCuantos_->setObjectName(QStringLiteral("Label_cuantos"));
    principal->addWidget(label1_);
    principal->addWidget(labelCuantos_);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Taken after the translation and before the first count: ContarDiasCategoria overwrites the
    // label, so the text with its "%d" has to be kept apart to be filled in again.
    formatoCuantos_ = labelCuantos_->text();

    // The order matters: ConfigurarPlanificadores resets the categories, so it would wipe them if
    // it ran after CargarCategorias. The latter also needs the legend labels created above.
    ConfigurarPlanificadores();
    CargarCategorias();

    imprimir->setEnabled(bool(Impresion()));
    connect(imprimir, &QPushButton::clicked, this, [this] { if (Impresion()) Impresion()(*this); });
    connect(grabar, &QPushButton::clicked, this, [this] { GrabarCalendario(); });
    connect(limpiar, &QPushButton::clicked, this, [this] { Limpiar(); });
    connect(salir, &QPushButton::clicked, this, [this] { close(); });
    // `clicked` answers the user and not setChecked, so setting the box from code does not reload
    // the days.
    connect(checkSuperiores_, &QCheckBox::clicked, this, [this] { RecargarSuperiores(); });
    connect(checkComentarios_, &QCheckBox::toggled, this, [this](bool v) {
        for (TdsPlanner* p : meses_) p->SetShowCommentHint(v);
    });
    // Before the first show a change of year only stays in the spin box; showEvent then loads
    // whatever value it holds.
    connect(anho_, &QSpinBox::valueChanged, this, [this](int v) {
        if (activado_) MostrarAnho(v);
    });
}

void TFormCalendario::ConfigurarPlanificadores()
{
    DeshabilitarRefresco();
    TShowOptions opciones = soTitle;
    // The array of working days is read with Saturday at 5 and Sunday at 6. A day that is not
    // worked adds its option, so a Monday-to-Friday week adds both.
    if (!ajustes.dias_laborables[6]) opciones |= soSundays;
    if (!ajustes.dias_laborables[5]) opciones |= soSaturdays;
    for (TdsPlanner* p : meses_) {
        TdsCalendarColors c = p->Colors();
        c.Title = QColor(0x80, 0x80, 0x80);   // clGray
        c.Background = Qt::white;
        c.Circle = QColor(0x80, 0x00, 0x80);  // purple
        p->SetColors(c);
        p->SetCanChangeMonthYear(false);
        p->SetTodayString(QStringLiteral("Hoy"));
        p->SetShowFocusRect(false);
        p->SetBorderStyle(bsSingle);
        p->SetSelectedShape(ssNone);
        p->SetShowOptions(opciones);
        p->SetCellWidth(20);
        p->SetCellHeight(16);
        p->SetSelectType(stBlockSelect);
        p->SetTransparentCursor(true);
        p->SetOverlapDates(false);
        p->SetShowHint(true);
        p->SetShowCommentHint(true);
        // No level is active until showEvent selects one. Meanwhile the two handlers below refuse
        // date changes and leave `modificado_` alone.
        p->SetActiveCategorie(-1);
        p->ResetearCategorias();
        // Days move only while a level is being edited.
        p->OnCanChangeDate = [p](TdsCalendar*, const QDate&, bool& puede) { puede = p->ActiveCategorie() >= 0; };
        p->OnBlockSelect = [this, p](TdsCalendar*) {
            p->SetSelectedShape(ssNone);
            if (p->ActiveCategorie() >= 0) {
                modificado_ = true;
                ContarDiasCategoria();
            }
        };
        // Lets eventFilter see the focus and mouse events of the month before the planner handles
        // them.
        p->installEventFilter(this);
    }
    HabilitarRefresco();
}

// Reads the levels once and gives each planner its own copy of the categories. On a database error
// the rows read so far are kept; code that uses a category index checks it against Count(), so a
// level that did not load is skipped.
void TFormCalendario::CargarCategorias()
{
    QList<std::tuple<int, QColor, QString>> niveles;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, color, name from caltypes where code <= ? order by code"), {6});
        while (Siguiente(q))
            niveles.append({q.value(0).toInt(), form_calendario_aux::ColorWindows(q.value(1).toLongLong()), TextoBD(q.value(2))});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarCategorias: ") + e.texto());
    }
    for (TdsPlanner* p : meses_) {
        // Fills position 0 so that a category's index equals its level code, since `tipo` and the
        // type of the rows are used directly as indexes. With codes 1 to 6 and no gaps, level 3
        // lands at index 3; a missing code would shift the levels after it.
        TdsPlanerCategorie& inutil = p->Categories().Add();
        inutil.SetName(QStringLiteral("unusable"));
        inutil.SetColor(Qt::black);
        for (const auto& [codigo, color, nombre] : niveles) {
            TdsPlanerCategorie& c = p->Categories().Add();
            c.SetName(nombre);
            c.SetColor(color);
        }
    }
    for (const auto& [codigo, color, nombre] : niveles) {
        // The query limits the code only from above, so a code below 1 must be stopped before it
        // indexes the list of names.
        if (codigo < 1 || codigo > 6) continue;
        const QString n = QLatin1String(form_calendario_aux::kNombresLeyenda[codigo - 1]);
        if (auto* caja = findChild<QLabel*>(QStringLiteral("color_") + n)) {
            QPalette pal = caja->palette();
            pal.setColor(QPalette::Window, color);
            caja->setPalette(pal);
        }
        if (auto* etiqueta = findChild<QLabel*>(QStringLiteral("nombre_") + n)) etiqueta->setText(nombre);
    }
}

void TFormCalendario::DeshabilitarRefresco()
{
    for (TdsPlanner* p : meses_) p->SetRefreshEnabled(false);
}

// Ends a batch begun with DeshabilitarRefresco. The update() schedules one repaint per month,
// which shows the whole batch at once.
void TFormCalendario::HabilitarRefresco()
{
    for (TdsPlanner* p : meses_) {
        p->SetRefreshEnabled(true);
        p->update();
    }
}

// The index is the level code, or -1 for none. It decides which category is counted, cleared by
// Limpiar and saved.
void TFormCalendario::SeleccionarCategoria(int indice)
{
    for (TdsPlanner* p : meses_) p->SetActiveCategorie(indice);
}

// Empties the dates of all levels but keeps the categories with their names and colours. Limpiar,
// in contrast, empties only the level being edited.
void TFormCalendario::LimpiarCategorias()
{
    DeshabilitarRefresco();
    for (TdsPlanner* p : meses_)
        for (int i = 0; i < p->Categories().Count(); ++i) p->Categories()[i].SetDates({});
    HabilitarRefresco();
}

// A dialog can be shown more than once; `activado_` limits the load to the first time, so showing
// it again does not read over the marks on screen. The category is selected before MostrarAnho
// because the count at its end uses the active one.
void TFormCalendario::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (activado_) return;
    activado_ = true;
    SeleccionarCategoria(tipo);
    MostrarAnho(anho_->value());
}

void TFormCalendario::MostrarAnho(int anho)
{
    // Must run before `anhoMostrado_` changes, because GrabarCalendario stores under that year:
    // going from 2024 to 2025 with edits pending saves them in 2024. A value of 0 means no year
    // has been shown yet.
    if (modificado_ && anhoMostrado_ != 0 && anhoMostrado_ != anho) GrabarCalendario();
    anhoMostrado_ = anho;
    if (anho_->value() != anho) {
        // When code asks for another year the spin box follows it; unblocked, its valueChanged
        // signal would call this method again.
        const QSignalBlocker bloqueo(anho_);
        anho_->setValue(anho);
    }
    for (int i = 0; i < 12; ++i) {
        meses_[i]->SetYear(anho);
        meses_[i]->SetMonth(i + 1);
        meses_[i]->SetDay(1);
    }
    // Cleared before reading, so a failed or empty query leaves blank months and not the days of
    // the previous year.
    LimpiarCategorias();
    if (FiltrarDias(anho) && !filas_.isEmpty()) MostrarDias();
    ContarDiasCategoria();
}

// Gives the owner value for both the query and the save, so both address the same owner. Level 4
// is "T" whatever `valor` holds. A positive number becomes an integer ("12" gives 12); zero,
// negatives and other texts stay text, and 'L''H' in quotes becomes L'H.
QVariant TFormCalendario::ValorPropietario() const
{
    if (tipo == 4) return QStringLiteral("T");
    bool esNumero = false;
    const int n = valor.toInt(&esNumero);
    if (esNumero && n > 0) return n;
    QString texto = valor;
    // A value handed over already quoted is used for its text.
    if (texto.size() >= 2 && texto.startsWith(QLatin1Char('\'')) && texto.endsWith(QLatin1Char('\'')))
        texto = texto.mid(1, texto.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return texto;
}

// Returns false with `filas_` empty on an unknown column or a database error, and true with it
// empty when no day matches, so callers test both the result and the list.
bool TFormCalendario::FiltrarDias(int anho)
{
    filas_.clear();
    // The hierarchy labels of the levels that complement the edited one turn black.
    QStringList negras;
    // A worker (5) hangs from the company, while a client (6) branches off at the town and skips
    // it. The conditions built further down follow the same two paths.
    switch (tipo) {
    case 1: negras = {"NACIONAL"}; break;
    case 2: negras = {"NACIONAL", "Label_nac_reg", "REGIONAL"}; break;
    case 3: negras = {"NACIONAL", "Label_nac_reg", "REGIONAL", "Label_reg_loc", "LOCAL"}; break;
    case 4: negras = {"NACIONAL", "Label_nac_reg", "REGIONAL", "Label_reg_loc", "LOCAL", "Label_loc_emp", "EMPRESA"}; break;
    case 5:
        negras = {"NACIONAL", "Label_nac_reg", "REGIONAL", "Label_reg_loc", "LOCAL", "Label_loc_emp", "EMPRESA",
                  "Label_emp_op", "OPERARIO"};
        break;
    case 6: negras = {"NACIONAL", "Label_nac_reg", "REGIONAL", "Label_reg_loc", "LOCAL", "Label_loc_cli", "CLIENTE"}; break;
    default: break;
    }
    for (QLabel* l : jerarquia_) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, negras.contains(l->objectName()) ? QColor(Qt::black) : QColor(0xC0, 0xC0, 0xC0));
        l->setPalette(pal);
    }

    static const QStringList columnas = {QStringLiteral("nation"), QStringLiteral("country"), QStringLiteral("city"),
                                         QStringLiteral("company"), QStringLiteral("worker"), QStringLiteral("client")};
    // A column name cannot be a bound parameter and goes into the SQL text itself, so only the six
    // names of the list get through.
    const QString columna = campo.trimmed().toLower();
    if (!columnas.contains(columna)) {
        AlertaProgramacion(QStringLiteral("Error en FiltrarDias:\r") + QStringLiteral("columna desconocida ") + campo);
        return false;
    }
    try {
        QString superiores;
        QVariantList valoresSuperiores;
        // Adds one condition and its value together, in the same order, for each known place; a
        // number of 0 or an empty nation is left out. Levels 2 and 3 pass false for `municipio`:
        // for a town, the owner condition already covers it.
        auto anadir = [&](const UbicacionLugar& u, bool municipio) {
            if (municipio && u.municipio > 0) {
                superiores += QStringLiteral(" or city = ?");
                valoresSuperiores << u.municipio;
            }
            if (u.comunidad > 0) {
                superiores += QStringLiteral(" or country = ?");
                valoresSuperiores << u.comunidad;
            }
            if (!u.nacion.isEmpty()) {
                superiores += QStringLiteral(" or nation = ?");
                valoresSuperiores << u.nacion;
            }
        };
        switch (tipo) {
        case 2: anadir(NacionDeComunidad(db_, valor.toInt()), false); break;
        case 3: anadir(UbicacionCiudad(db_, valor.toInt()), false); break;
        case 4: anadir(UbicacionEmpresa(db_), true); break;
        case 5:
            superiores += QStringLiteral(" or company = 'T'");
            anadir(UbicacionEmpresa(db_), true);
            break;
        case 6: anadir(UbicacionCliente(db_, valor.toInt()), true); break;
        default: break;
        }
        QString sql = QStringLiteral("select cdate, type, name\nfrom calendar\nwhere cyear = ?\nand ");
        QVariantList valores = {anho};
        const QString propio = columna + QStringLiteral(" = ?");
        valores << ValorPropietario();
        // The parentheses keep the year condition over the whole group; without them "and" binds
        // first and the higher levels would bring days of other years. Values follow the
        // placeholders: for the company in town 12, region 3, nation "ES", they are year, "T", 12,
        // 3, "ES".
        if (checkSuperiores_->isChecked() && !superiores.isEmpty()) {
            sql += QLatin1Char('(') + propio + superiores + QLatin1Char(')');
            valores << valoresSuperiores;
        } else {
            sql += propio;
        }
        QSqlQuery q = Ejecutar(db_, sql, valores);
        while (Siguiente(q)) filas_.append({q.value(0).toDate(), q.value(1).toInt(), q.value(2)});
        return true;
    } catch (const ErrorBaseDatos& e) {
        filas_.clear();
        AlertaProgramacion(QStringLiteral("Error en FiltrarDias:\r") + e.texto());
        return false;
    }
}

void TFormCalendario::MostrarDias()
{
    DeshabilitarRefresco();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (const FilaDia& f : filas_) {
        // An invalid date has month 0 and would index `meses_` at -1.
        if (!f.fecha.isValid()) continue;
        TdsPlanner* p = meses_[f.fecha.month() - 1];
        if (f.tipo < 0 || f.tipo >= p->Categories().Count()) continue;
        TdsPlanerCategorie& c = p->Categories()[f.tipo];
        const QString texto = TextoFechaCorta(f.fecha);
        // The bare date is entered once, even when several rows share date and level. A name goes
        // in as a further entry, "date=name", beside the bare one.
        if (!c.Dates().contains(texto)) c.AddDate(texto);
        const QString nombre = TextoBD(f.nombre);
        if (!f.nombre.isNull() && !nombre.isEmpty()) c.AddDate(texto + QLatin1Char('=') + nombre);
    }
    HabilitarRefresco();
    QGuiApplication::restoreOverrideCursor();
}

// Counts the days of the edited level over the twelve months and writes the number into the label.
// A named day has two entries, but only the bare one parses: "25/12/2024" counts and
// "25/12/2024=Navidad" does not.
int TFormCalendario::ContarDiasCategoria()
{
    int n = 0;
    QString nombre;
    for (TdsPlanner* p : meses_) {
        const int a = p->ActiveCategorie();
        if (a < 0 || a >= p->Categories().Count()) continue;
        nombre = p->Categories()[a].Name();
        for (const QString& e : p->Categories()[a].Dates())
            if (QDate::fromString(e, QStringLiteral("dd/MM/yyyy")).isValid()) ++n;
    }
    QString texto = formatoCuantos_;
    texto.replace(QStringLiteral("%d"), QString::number(n));
    if (EsModoDesarrollo()) texto += QStringLiteral(" (") + nombre + QLatin1Char(')');
    labelCuantos_->setText(texto);
    return n;
}

bool TFormCalendario::GrabarCalendario()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    DeshabilitarRefresco();
    QList<DiaCalendario> dias;
    // Only the active category is collected, so days of higher levels shown beside it are not
    // stored under this owner.
    for (TdsPlanner* p : meses_) {
        const int a = p->ActiveCategorie();
        if (a >= 0 && a < p->Categories().Count()) dias << DiasDeCategoria(p->Categories()[a]);
    }
    const ResultadoGrabacionCalendario r =
        GrabarDiasCalendario(db_, anhoMostrado_, campo, ValorPropietario(), tipo, dias);
    // Painting and the cursor are restored before the messages below, which wait for the user.
    HabilitarRefresco();
    QGuiApplication::restoreOverrideCursor();
    if (!r.correcto) {
        // Nothing was stored: the marks stay on screen and unsaved so that the user can retry.
        AlertaProgramacion(r.error);
        MostrarMensaje(AvisoGrabacionCalendario(r), 1, 0);
        return false;
    }
    modificado_ = false;
    return true;
}

void TFormCalendario::Limpiar()
{
    // Answers other than 6 leave the marks as they are.
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 1, 3) != 6) return;
    DeshabilitarRefresco();
    for (TdsPlanner* p : meses_) {
        const int a = p->ActiveCategorie();
        if (a >= 0 && a < p->Categories().Count()) p->Categories()[a].SetDates({});
    }
    HabilitarRefresco();
    ContarDiasCategoria();
}

// Reads the shown year again; FiltrarDias consults the check box to decide whether the higher
// levels are included.
void TFormCalendario::RecargarSuperiores()
{
    LimpiarCategorias();
    if (FiltrarDias(anhoMostrado_) && !filas_.isEmpty()) MostrarDias();
    ContarDiasCategoria();
}

// Reminds the user how to select: a left click on a date without Shift brings up the hint of
// `label1_`, or a request to choose a category when none is active. Focus changes reset the
// selection shape. The event is then passed to the base class, so the planner still gets it.
bool TFormCalendario::eventFilter(QObject* objeto, QEvent* e)
{
    auto* p = dynamic_cast<TdsPlanner*>(objeto);
    if (p && meses_.contains(p)) {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) p->SetSelectedShape(ssNone);
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPoint pos = m->position().toPoint();
            if (m->button() == Qt::LeftButton && !(m->modifiers() & Qt::ShiftModifier) &&
                p->DateAtPos(pos.x(), pos.y()).isValid()) {
                if (p->ActiveCategorie() < 0) MostrarMensaje(QStringLiteral("Seleccione una categoría"), 0, 0);
                else MostrarMensaje(label1_->text(), 0, 0);
            }
        }
    }
    return QDialog::eventFilter(objeto, e);
}

// The exit button also ends up here through close(). Clearing the flag keeps a later close of the
// same dialog from asking again.
void TFormCalendario::closeEvent(QCloseEvent* e)
{
    if (modificado_ && MostrarMensaje(QStringLiteral("¿Guardar cambios?"), 2, 1) == 6) GrabarCalendario();
    modificado_ = false;
    QDialog::closeEvent(e);
}
