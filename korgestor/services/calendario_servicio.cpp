/*
 * Lets the user mark the special days of a service on twelve month calendars, one year at a time.
 * On first show the editor loads the categories and fills the months from the day list. Marking a
 * block may open a dialog that asks for a reason and a mode, and the answer is kept as text on
 * each day. Saving turns the marks back into entries of the list, replacing those of the year
 * shown. The year, the modified flag and the active category link these steps, so a year is saved
 * before another replaces it. The two functions at the end open the editor from each edition's
 * service assistant.
 */
#include "korgestor/services/calendario_servicio.h"

#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/form_servicio_ol.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace gestor {
namespace calendario_servicio {

namespace {

// Serves as the highest code read from caltypes, as the index of the category being edited and as
// the type given to saved days. CargarCategorias arranges its list so that this index exists.
constexpr int kCategoriaServicio = 7;

QString NoEspecificadoCal()
{
    return TextoTraducido(QStringLiteral("No especificado"));
}

// GrabarDiasCat parses the hours with this same pattern, so the two must change together.
QString HoraComentarioCal(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QPushButton* BotonCal(QWidget* p, const char* nombre, const QString& texto, const char* imagen)
{
    auto* b = new QPushButton(TextoTraducido(texto), p);
    b->setObjectName(QString::fromLatin1(nombre));
    const QPixmap px = ImagenLibreria(QString::fromLatin1(imagen));
    // Without a picture in the library the button simply shows its text.
    if (!px.isNull())
        b->setIcon(QIcon(px));
    return b;
}

}  // namespace

// The handler that the editor puts in OnBlockSelect reads these two fields, so they must be filled
// before the base class takes over.
void TPlannerServicio::DoBlockSelect()
{
    // The block is cleared once toggled: keep it for the owner.
    bloqueDesde = StartDate();
    bloqueHasta = EndDate();
    TdsPlanner::DoBlockSelect();
}

void TPlannerServicio::mousePressEvent(QMouseEvent* e)
{
    // A plain click, or a calendar without an active category, runs the callback first. The press
    // then goes on to the base class in both cases.
    if ((!(e->modifiers() & Qt::ShiftModifier) || ActiveCategorie() < 0) && AlPulsarSinMayusculas)
        AlPulsarSinMayusculas();
    TdsPlanner::mousePressEvent(e);
}

// ---- Mode dialog -----------------------------------------------------------------

TFormModoCalendario::TFormModoCalendario(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("TFormModoCalendario"));
    setWindowTitle(TextoTraducido(QStringLiteral("Modo de calendario")));
    auto* vl = new QVBoxLayout(this);
    vl->addWidget(new QLabel(TextoTraducido(QStringLiteral("Introduzca el motivo del evento de calendario (max. 20 caracteres)")), this));
    // The field itself sets no length limit; GrabarDiasCat keeps the first 20 characters.
    comentario = new QLineEdit(this);
    comentario->setObjectName(QStringLiteral("comentario"));
    vl->addWidget(comentario);
    auto* expl = new QLabel(TextoTraducido(QStringLiteral(
                                "Por defecto, los días en el calendario de un servicio se interpretan como una excusión del servicio,\r\n"
                                "es decir, el sistema no esperará ningún contacto, y no generará ninguna alarma si no se reciben.\r\n\r\n"
                                "Opcionalmente, puede indicar un horario alternativo para el control del servicio, con lo que ese día\r\n"
                                "el servicio será controlado con las horas que especifique aquí.")),
                            this);
    vl->addWidget(expl);
    rg_modo = new QButtonGroup(this);
    int i = 0;
    for (const char* t : {"Excluir servicio (ese día no se espera ningún contacto desde ese servicio)",
                          "Horario alternativo para el servicio en ese día", "Convertir en servicio 24H (de 00:00 a 24:00)"}) {
        auto* r = new QRadioButton(TextoTraducido(QString::fromUtf8(t)), this);
        r->setObjectName(QStringLiteral("rg_modo%1").arg(i));
        // The id of each button is the mode itself: 0 excludes the day, 1 gives other hours and 2
        // makes it a 24-hour service. Reordering the texts would change the meaning of stored
        // modes.
        rg_modo->addButton(r, i++);
        vl->addWidget(r);
    }
    rg_modo->button(0)->setChecked(true);
    panel_horas = new QWidget(this);
    panel_horas->setObjectName(QStringLiteral("panel_horas"));
    auto* hl = new QHBoxLayout(panel_horas);
    hl->addWidget(new QLabel(TextoTraducido(QStringLiteral("Hora inicial")), panel_horas));
    hora_ini = new QTimeEdit(panel_horas);
    hora_ini->setObjectName(QStringLiteral("hora_ini"));
    hora_ini->setDisplayFormat(QStringLiteral("HH:mm"));
    hl->addWidget(hora_ini);
    hl->addWidget(new QLabel(TextoTraducido(QStringLiteral("Hora final")), panel_horas));
    hora_fin = new QTimeEdit(panel_horas);
    hora_fin->setObjectName(QStringLiteral("hora_fin"));
    hora_fin->setDisplayFormat(QStringLiteral("HH:mm"));
    hl->addWidget(hora_fin);
    // Checking the first button from code does not emit idClicked, so rg_modoClick has not run yet
    // and the panel must be hidden here.
    panel_horas->hide();
    vl->addWidget(panel_horas);
    auto* bl = new QHBoxLayout;
    bl->addStretch();
    BOk = new QPushButton(TextoTraducido(QStringLiteral("Ok")), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancelar = new QPushButton(TextoTraducido(QStringLiteral("Cancelar")), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    bl->addWidget(BOk);
    bl->addWidget(BCancelar);
    vl->addLayout(bl);
    connect(rg_modo, &QButtonGroup::idClicked, this, &TFormModoCalendario::rg_modoClick);
    connect(BOk, &QPushButton::clicked, this, &TFormModoCalendario::BOkClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

int TFormModoCalendario::Modo() const
{
    // checkedId gives -1 when no button is checked, which then counts as mode 0.
    return qMax(0, rg_modo->checkedId());
}

void TFormModoCalendario::rg_modoClick()
{
    panel_horas->setVisible(Modo() == 1);
    if (Modo() == 2) {
        // The hours of mode 2 are set while their panel is hidden. They differ from each other, so
        // they pass the check in BOkClick, and they stay in the fields if the user then goes to
        // mode 1.
        hora_ini->setTime(QTime(0, 0, 1));
        hora_fin->setTime(QTime(23, 59, 59));
    }
}

void TFormModoCalendario::BOkClick()
{
    const int m = Modo();
    if (m == 0 || m == 2) {
        if (m == 2 && hora_ini->time() == hora_fin->time()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Las horas de inicio y fin son iguales ó incorrectas.")), 1, 0);
            return;
        }
        accept();
        return;
    }
    const QTime a = hora_ini->time(), b = hora_fin->time();
    // An end at or before the start is on the next day.
    qint64 ms = a.msecsTo(b);
    // From 22:00 to 06:00 the difference is -16 hours; adding 24 gives the real length of 8 hours.
    if (ms <= 0)
        ms += 24LL * 3600 * 1000;
    // Equal times need their own test: their difference of 0 has just become 24 hours, which the
    // length check would accept.
    if (a == b || ms <= 5) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Las horas de inicio y fin son iguales ó incorrectas.")), 1, 0);
        return;
    }
    accept();
}

// ---- Editor ------------------------------------------------------------------------

std::function<void(TMotorInforme&, QWidget*)> TFormCalendario::Previsualizar;

TFormCalendario::TFormCalendario(QList<DiaDefinicion>& dias, bool brenvia, QWidget* propietario)
    : QDialog(propietario), dias_(dias), brenvia_(brenvia)
{
    setObjectName(QStringLiteral("TFormCalendarioServicio"));
    setWindowTitle(TextoTraducido(QStringLiteral("Calendario del servicio")));
    auto* vl = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(new QLabel(TextoTraducido(QStringLiteral("Año")), this));
    anho = new QSpinBox(this);
    anho->setObjectName(QStringLiteral("anho"));
    anho->setRange(2000, 3000);
    arriba->addWidget(anho);
    Label_instrucciones = new QLabel(TextoTraducido(QStringLiteral("Para seleccionarlos, mantenga pulsada la tecla \"MAYS\".\r\n"
                                                                   "Puede seleccionar un sólo día o un bloque arrastrando el ratón.")),
                                     this);
    Label_instrucciones->setObjectName(QStringLiteral("Label_instrucciones"));
    arriba->addWidget(Label_instrucciones, 1);
    BImprimir = BotonCal(this, "BImprimir", QStringLiteral("Imprimir"), "bprint");
    BGrabar = BotonCal(this, "BGrabar", QStringLiteral("Grabar"), "bok");
    BLimpiar = BotonCal(this, "BLimpiar", QStringLiteral("Limpiar año"), "bempty");
    BSalir = BotonCal(this, "BSalir", QStringLiteral("Salir"), "bexit");
    for (QPushButton* b : {BImprimir, BGrabar, BLimpiar, BSalir})
        arriba->addWidget(b);
    vl->addLayout(arriba);
    auto* centro = new QHBoxLayout;
    auto* rejilla = new QGridLayout;
    rejilla->setObjectName(QStringLiteral("rejilla_meses"));
    for (int i = 0; i < 12; ++i) {
        auto* p = new TPlannerServicio(this);
        p->setObjectName(QStringLiteral("mes%1").arg(i + 1));
        p->Categories().BeginUpdate();
        TdsCalendarColors c = p->Colors();
        c.Title = QColor(128, 128, 128);
        p->SetColors(c);
        // Each calendar must stay on its month, because MostrarDias finds the calendar of a date
        // by its month number. The year changes through CambiarAnio alone.
        p->SetCanChangeMonthYear(false);
        p->SetShowOptions(soHolidays | soSundays | soTitle | soYear);
        p->SetTodayString(TextoTraducido(QStringLiteral("Hoy")));
        p->SetShowFocusRect(false);
        p->SetBorderStyle(bsSingle);
        p->SetSelectedShape(ssNone);
        p->SetSelectType(stBlockSelect);
        p->SetCellWidth(20);
        p->SetCellHeight(16);
        // Until CargarCategorias has run there is no category to mark.
        p->SetActiveCategorie(-1);
        p->SetRefreshEnabled(false);
        p->Categories().EndUpdate();
        // The dates are read when the event fires, after TPlannerServicio has stored them.
        p->OnBlockSelect = [this, p](TdsCalendar*) { BloqueSeleccionado(p, p->bloqueDesde, p->bloqueHasta); };
        p->AlPulsarSinMayusculas = [this, p] {
            // In development mode a plain click lists the dates of each category of that month
            // instead of showing the instructions.
            if (EsModoDesarrollo()) {
                QStringList volcado;
                for (int c = 0; c < p->Categories().Count(); ++c)
                    volcado << p->Categories()[c].Name() + QStringLiteral(": ") + p->Categories()[c].Dates().join(QStringLiteral(", "));
                AlertaProgramacion(volcado.join(QStringLiteral("\r")));
                return;
            }
            MostrarMensaje(Label_instrucciones->text(), 1, 0);
        };
        mes[i] = p;
        // Three rows of four months: June, with i = 5, goes to row 1, column 1, counted from zero.
        rejilla->addWidget(p, i / 4, i % 4);
    }
    centro->addLayout(rejilla);
    panel_leyenda = new QWidget(this);
    panel_leyenda->setObjectName(QStringLiteral("panel_leyenda"));
    new QVBoxLayout(panel_leyenda);
    centro->addWidget(panel_leyenda);
    vl->addLayout(centro);
    auto* abajo = new QHBoxLayout;
    Label_cuantos = new QLabel(TextoTraducido(QStringLiteral("%d días seleccionados")), this);
    Label_cuantos->setObjectName(QStringLiteral("Label_cuantos"));
    // Keeps the translated text with its "%d", because the label itself is overwritten with each
    // count.
    formatoCuantos_ = Label_cuantos->text();
    Check_comentarios = new QCheckBox(TextoTraducido(QStringLiteral("Mostrar comentarios de los días")), this);
    Check_comentarios->setObjectName(QStringLiteral("Check_comentarios"));
    Check_comentarios->setChecked(true);
    Check_superiores = new QCheckBox(TextoTraducido(QStringLiteral("Mostrar calendarios generales")), this);
    Check_superiores->setObjectName(QStringLiteral("Check_superiores"));
    Check_superiores->setChecked(true);
    abajo->addWidget(Label_cuantos, 1);
    abajo->addWidget(Check_comentarios);
    abajo->addWidget(Check_superiores);
    vl->addLayout(abajo);

    connect(BGrabar, &QPushButton::clicked, this, &TFormCalendario::GrabarDiasCat);
    connect(BLimpiar, &QPushButton::clicked, this, &TFormCalendario::LimpiarAnio);
    // Closing passes through closeEvent, which asks about unsaved marks.
    connect(BSalir, &QPushButton::clicked, this, &QDialog::close);
    connect(BImprimir, &QPushButton::clicked, this, &TFormCalendario::Imprimir);
    connect(Check_comentarios, &QCheckBox::clicked, this, [this] {
        // This switches the hints on the months only; the comments already held by the categories
        // are not touched.
        for (TPlannerServicio* p : mes)
            p->SetShowCommentHint(!Check_comentarios->isHidden() && Check_comentarios->isChecked());
    });
    connect(Check_superiores, &QCheckBox::clicked, this, [this] {
        for (TPlannerServicio* p : mes)
            for (int c = 0; c < p->Categories().Count(); ++c)
                p->Categories()[c].SetDates({});
        MostrarDias();
        ContarDiasCategoria();
    });
}

void TFormCalendario::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The set-up waits for the first show, so the caller can still assign the client and the
    // service hours after construction. The flag stops a later show from adding the legend again.
    if (!activado_)
        Activar();
}

void TFormCalendario::CargarCategorias()
{
    QSqlDatabase db = ConexionPrincipal();
    QList<std::pair<QString, QColor>> cats;
    bool tabla = false;
    try {
        tabla = ExisteTabla(db, QStringLiteral("caltypes"));
        if (tabla) {
            // The placeholder takes index 0, so codes that run from 1 to 7 without gaps land on
            // the index equal to their code.
            cats << std::make_pair(QStringLiteral("unusable"), QColor(Qt::black));
            QSqlQuery q = Ejecutar(db, QStringLiteral("select code, color, name from caltypes where code <= ? order by code"), {kCategoriaServicio});
            QLayout* l = panel_leyenda->layout();
            while (Siguiente(q)) {
                const int codigo = q.value(0).toInt();
                // fromRgb takes the lowest byte as blue, while here it holds red, so the two are
                // swapped below. A stored 255 reads as pure blue and ends as pure red.
                const QColor color = QColor::fromRgb(QRgb(q.value(1).toUInt()) & 0xFFFFFF);
                // Stored colours are 0x00BBGGRR.
                const QColor rgb(color.blue(), color.green(), color.red());
                cats << std::make_pair(TextoBD(q.value(2)), rgb);
                if (codigo >= 1 && codigo <= 7) {
                    auto* et = new QLabel(TextoBD(q.value(2)), panel_leyenda);
                    et->setObjectName(QStringLiteral("leyenda%1").arg(codigo));
                    et->setStyleSheet(QStringLiteral("QLabel { border-left: 14px solid %1; padding-left: 4px; }").arg(rgb.name()));
                    l->addWidget(et);
                }
            }
        }
    } catch (const std::exception& e) {
        MostrarMensaje(QString::fromLocal8Bit(e.what()), 3, 0);
        // If reading fails after the table was found, the list stays empty and MostrarDias draws
        // nothing. If the search for the table itself fails, the default list below is used.
        cats.clear();
    }
    panel_leyenda->setVisible(tabla);
    if (!tabla) {
        cats.clear();
        // Seven placeholders fill indexes 0 to 6, which puts the one usable category at index 7,
        // where the rest of the editor expects it.
        for (int i = 0; i < kCategoriaServicio; ++i)
            cats << std::make_pair(QStringLiteral("unusable"), QColor(Qt::black));
        cats << std::make_pair(NoEspecificadoCal(), QColor(0, 255, 255));
    }
    hayCategorias_ = !cats.isEmpty();
    for (TPlannerServicio* p : mes) {
        p->ResetearCategorias();
        for (const auto& [nombre, color] : cats) {
            TdsPlanerCategorie& c = p->Categories().Add();
            c.SetName(nombre);
            c.SetColor(color);
        }
        // Fewer than eight entries means index 7 does not exist, and no category is activated
        // here.
        if (p->Categories().Count() > kCategoriaServicio)
            p->SetActiveCategorie(kCategoriaServicio);
        p->SetShowCommentHint(Check_comentarios->isChecked());
    }
}

void TFormCalendario::Activar()
{
    activado_ = true;
    CargarCategorias();
    Check_comentarios->setVisible(true);
    Check_comentarios->setEnabled(true);
    // The choice of general calendars needs a client; EditarCalendarioAsistente leaves 0 when the
    // service does not use the client's calendar.
    Check_superiores->setEnabled(cliente > 0);
    anioMostrado_ = 0;
    const int anio = QDate::currentDate().year();
    {
        // Keeps the spin box quiet while it gets the current year, so the year is loaded once, by
        // the direct call below.
        const QSignalBlocker b(anho);
        anho->setValue(anio);
    }
    CambiarAnio(anio);
    // Connected after the first load. The unique connection prevents a second one if this method
    // runs again.
    connect(anho, &QSpinBox::valueChanged, this, &TFormCalendario::CambiarAnio, Qt::UniqueConnection);
}

void TFormCalendario::CambiarAnio(int anio)
{
    // A year's unsaved marks are saved before another year is shown.
    if (modificado_ && anioMostrado_ > 0)
        GrabarDiasCat();
    // Changed only after the save above, because GrabarDiasCat files the marks under this year.
    anioMostrado_ = anio;
    for (int i = 0; i < 12; ++i) {
        mes[i]->SetDate(QDate(anio, i + 1, 1));
        // All categories are emptied, not just the active one, since MostrarDias adds dates and
        // would leave those of the previous year in place.
        for (int c = 0; c < mes[i]->Categories().Count(); ++c)
            mes[i]->Categories()[c].SetDates({});
    }
    MostrarDias();
    ContarDiasCategoria();
}

void TFormCalendario::MostrarDias()
{
    if (!hayCategorias_)
        return;
    const bool comentarios = Check_comentarios->isChecked();
    for (TPlannerServicio* p : mes)
        p->Categories().BeginUpdate();
    for (const DiaDefinicion& d : dias_) {
        // Both the year field and the date itself must belong to the year shown; an entry where
        // they disagree is not drawn.
        if (d.cyear != anioMostrado_ || !d.cdate.isValid() || d.cdate.year() != anioMostrado_)
            continue;
        TPlannerServicio* p = mes[d.cdate.month() - 1];
        // The type is used as an index, so one without a category is passed over.
        if (d.type < 0 || d.type >= p->Categories().Count())
            continue;
        TdsPlanerCategorie& cat = p->Categories()[d.type];
        const QString texto = TextoFechaCorta(d.cdate);
        // Two entries for the same day and type mark it once.
        if (!cat.Dates().contains(texto))
            cat.AddDate(texto);
        if (comentarios) {
            // The comment packs the text, the mode and, above mode 0, the hours:
            // "Fiesta|1|08:00:00-14:00:00". GrabarDiasCat splits this same layout.
            QString c = (d.comment.isEmpty() ? NoEspecificadoCal() : d.comment) + QStringLiteral("|") + QString::number(d.mode);
            if (d.mode > 0)
                c += QStringLiteral("|") + HoraComentarioCal(d.althini) + QStringLiteral("-") + HoraComentarioCal(d.althend);
            // The first comment of a day stays; later entries for the same date do not replace it.
            if (cat.IndiceComentario(d.cdate) < 0)
                cat.AddDate(texto + QLatin1Char('=') + c);
        }
    }
    for (TPlannerServicio* p : mes) {
        p->Categories().EndUpdate();
        p->update();
    }
}

void TFormCalendario::BloqueSeleccionado(TPlannerServicio* p, const QDate& desde, const QDate& hasta)
{
    const int activa = p->ActiveCategorie();
    if (activa < 0 || activa >= p->Categories().Count() || !desde.isValid())
        return;
    TdsPlanerCategorie& cat = p->Categories()[activa];
    QList<QDate> marcados;
    // The toggle has already been applied, so the block's days that are members now are the ones
    // just marked. Days that the block unmarked get no comment.
    for (QDate d = desde; d <= hasta; d = d.addDays(1))
        if (cat.EsMiembro(d))
            marcados << d;
    // Set even when the block only removed marks, so that the removal is saved as well.
    modificado_ = true;
    if (!marcados.isEmpty()) {
        bool conModo = !Check_comentarios->isHidden() && Check_comentarios->isChecked();
        try {
            // The database is asked only if the comments box is visible and ticked. Without the
            // column, or if the query fails, the days stay marked without a reason or a mode.
            conModo = conModo && ExisteCampo(ConexionPrincipal(), QStringLiteral("days_br"), QStringLiteral("mode"));
        } catch (const std::exception&) {
            conModo = false;
        }
        if (conModo) {
            QString comentario;
            // Only the Brenvia edition asks for a reason and a mode. The other one gives the days
            // the unspecified text and mode 0.
            if (brenvia_) {
                TFormModoCalendario f(this);
                f.comentario->setText(NoEspecificadoCal());
                // The service's own hours are the starting proposal, and the tooltips show them
                // with their seconds.
                f.hora_ini->setTime(hini);
                f.hora_fin->setTime(hfin);
                f.hora_ini->setToolTip(HoraComentarioCal(hini));
                f.hora_fin->setToolTip(HoraComentarioCal(hfin));
                if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
                    comentario = f.comentario->text() + QStringLiteral("|") + QString::number(f.Modo());
                    // Mode 2 carries hours too, 00:00:01 to 23:59:59 as set by rg_modoClick; mode
                    // 0 ends after its number.
                    if (f.Modo() == 1 || f.Modo() == 2)
                        comentario += QStringLiteral("|") + HoraComentarioCal(f.hora_ini->time()) + QStringLiteral("-") +
                                      HoraComentarioCal(f.hora_fin->time());
                } else {
                    // Cancelled: the block's days are unmarked again.
                    for (const QDate& d : marcados)
                        p->SelectDeselectDate(d);
                    modificado_ = false;
                    ContarDiasCategoria();
                    p->update();
                    return;
                }
            } else {
                comentario = NoEspecificadoCal() + QStringLiteral("|0");
            }
            for (const QDate& d : marcados)
                p->CommentDate(d, comentario);
        }
    }
    ContarDiasCategoria();
    p->update();
}

int TFormCalendario::ContarDiasCategoria()
{
    int n = 0;
    for (TPlannerServicio* p : mes) {
        const int a = p->ActiveCategorie();
        // Months without a usable active category add nothing to the count.
        if (a < 0 || a >= p->Categories().Count())
            continue;
        for (const QString& e : p->Categories()[a].Dates())
            if (QDate::fromString(e, QStringLiteral("dd/MM/yyyy")).isValid())
                ++n;
    }
    QString t = formatoCuantos_;
    // The replacement works on the copy t, so the stored format keeps its "%d" for the next count.
    Label_cuantos->setText(t.replace(QStringLiteral("%d"), QString::number(n)));
    return n;
}

void TFormCalendario::LimpiarAnio()
{
    if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Está seguro?")), 1, 3) != 6)
        return;
    for (TPlannerServicio* p : mes) {
        // Only the active category is emptied; the days of the other categories stay visible.
        const int a = p->ActiveCategorie();
        if (a >= 0 && a < p->Categories().Count())
            p->Categories()[a].SetDates({});
        p->update();
    }
    // With the flag set and no marks left, the next save drops the year's entries from dias_ and
    // adds none.
    modificado_ = true;
    QString t = formatoCuantos_;
    Label_cuantos->setText(t.replace(QStringLiteral("%d"), QStringLiteral("0")));
}

void TFormCalendario::AsegurarTipoDia()
{
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        // Inserts the type or renames the existing one, so calling it at each save does not pile
        // up rows.
        Ejecutar(db, QStringLiteral("update or insert into daytypes_br (type, name) values (?, ?)"), {kCategoriaServicio, NoEspecificadoCal()});
        t.confirmar();
    } catch (const std::exception&) {
        // The day type is a convenience of the listings: a failure changes nothing here.
    }
}

void TFormCalendario::GrabarDiasCat()
{
    AsegurarTipoDia();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int queridos = 0, grabados = 0;
    const int anio = anioMostrado_;
    if (anio > 0 && modificado_) {
        // The year is rebuilt from the marks rather than compared with them, so a day that was
        // unmarked disappears. Entries of other years are left alone.
        dias_.erase(std::remove_if(dias_.begin(), dias_.end(), [anio](const DiaDefinicion& d) { return d.cyear == anio; }), dias_.end());
        for (int i = 0; i < 12; ++i) {
            TPlannerServicio* p = mes[i];
            const int a = p->ActiveCategorie();
            if (a < 0 || a >= p->Categories().Count())
                continue;
            const TdsPlanerCategorie& cat = p->Categories()[a];
            for (const QString& e : cat.Dates()) {
                const QDate fecha = QDate::fromString(e, QStringLiteral("dd/MM/yyyy"));
                if (!fecha.isValid())
                    continue;
                ++queridos;
                DiaDefinicion d;
                d.cyear = anio;
                d.cdate = fecha;
                d.type = kCategoriaServicio;
                // "Fiesta|1|08:00:00-14:00:00" gives the text, the mode and the hours.
                // QStringList::value returns an empty text for a missing part, so a shorter
                // comment is accepted.
                const QStringList partes = cat.Comentario(fecha).split(QLatin1Char('|'));
                // A day without a comment keeps the default text, mode and hours of DiaDefinicion.
                if (cat.IndiceComentario(fecha) >= 0) {
                    d.comment = partes.value(0).left(20);
                    bool ok = false;
                    const int modo = partes.value(1).toInt(&ok);
                    d.mode = ok ? modo : 0;
                    if (d.mode > 0) {
                        // Mode 2 is stored as mode 1 together with its hours, so a 24-hour day
                        // comes back as one with alternative hours from 00:00:01 to 23:59:59.
                        d.mode = 1;
                        const QStringList horas = partes.value(2).split(QLatin1Char('-'));
                        d.althini = QTime::fromString(horas.value(0), QStringLiteral("HH:mm:ss"));
                        d.althend = QTime::fromString(horas.value(1), QStringLiteral("HH:mm:ss"));
                    }
                }
                dias_.append(d);
                ++grabados;
            }
        }
    }
    modificado_ = false;
    for (TPlannerServicio* p : mes)
        p->update();
    QApplication::restoreOverrideCursor();
    if (grabados < queridos)
        MostrarMensaje(QStringLiteral("Some dates could not be inserted or updated.\rSaved %1 of %2").arg(grabados).arg(queridos), 1, 0);
}

void TFormCalendario::closeEvent(QCloseEvent* e)
{
    // Without unsaved marks no question is asked. The window closes whatever the answer; declining
    // leaves dias_ as it was at the last save.
    if (modificado_ && MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea aceptar los cambios?")), 2, 1) == 6)
        GrabarDiasCat();
    modificado_ = false;
    e->accept();
    QDialog::closeEvent(e);
}

TDescripcionInforme TFormCalendario::DescripcionImpresion()
{
    TDescripcionInforme d;
    d.margenes = QMarginsF(10, 10, 10, 10);
    QString titulo = windowTitle();
    // The caption set by EditarCalendarioAsistente joins the heading and the service name with ":
    // ". Replacing it puts the name on its own line, and the year goes on the next.
    const int i = titulo.indexOf(QStringLiteral(": "));
    if (i >= 0)
        titulo.replace(i, 2, QStringLiteral("\n"));
    titulo += QStringLiteral("\n") + TextoTraducido(QStringLiteral("Año")) + QLatin1Char(' ') + QString::number(anioMostrado_);
    d.titulo = titulo;
    const qreal ancho = d.areaImpresion().width();
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    cab.alto = 30;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    // No picture is set here; the element only reserves the logo's place under this name.
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 32, 26);
    logo.tamanoDiseno = QSizeF(32, 26);
    cab.elementos << logo;
    // The title starts at 36 and is ancho - 80 wide, so it ends 4 mm before the page number and
    // the date, which start at ancho - 40.
    cab.etiqueta(QStringLiteral("titulo"), QRectF(36, 0, ancho - 80, 20), titulo, FuenteInforme(12, true, true)).alineacion =
        Qt::AlignLeft | Qt::AlignTop;
    TElementoInforme pag;
    pag.tipo = TipoElemento::NumeroPagina;
    pag.formato = TextoTraducido(QStringLiteral("Página :")) + QStringLiteral(" %1");
    pag.rect = QRectF(ancho - 40, 0, 40, 5);
    cab.elementos << pag;
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn");
    fecha.rect = QRectF(ancho - 40, 6, 40, 5);
    cab.elementos << fecha;
    d.bandas << cab;
    // The months and the legend as the window shows them.
    QRect r = mes[0]->geometry().united(mes[11]->geometry()).adjusted(-2, -2, 2, 2);
    const QImage meses = grab(r).toImage();
    TBandaInforme det;
    det.tipo = TipoBanda::Resumen;
    det.nombre = QStringLiteral("detalle");
    // Taken at 96 pixels per inch, an image 800 pixels wide measures about 211.7 mm.
    const qreal mmPorPixel = 25.4 / 96.0;
    QSizeF tam(meses.width() * mmPorPixel, meses.height() * mmPorPixel);
    if (tam.width() > ancho)
        tam *= ancho / tam.width();
    TElementoInforme im1;
    im1.tipo = TipoElemento::Imagen;
    im1.nombre = QStringLiteral("QRImage1");
    im1.imagen = meses;
    im1.estirar = true;
    im1.rect = QRectF(QPointF(0, 0), tam);
    det.elementos << im1;
    qreal fin = tam.height();
    // The legend is hidden when there is no caltypes table, and the band then ends with the
    // months.
    if (!panel_leyenda->isHidden()) {
        const QImage ley = panel_leyenda->grab().toImage();
        const QSizeF t2(ley.width() * mmPorPixel, ley.height() * mmPorPixel);
        TElementoInforme im2;
        im2.tipo = TipoElemento::Imagen;
        im2.nombre = QStringLiteral("QRImage2");
        im2.imagen = ley;
        im2.estirar = true;
        // Its right edge lines up with that of the months, and it starts 40 pixels, about 10.6 mm,
        // below them.
        im2.rect = QRectF(QPointF(tam.width() - t2.width(), tam.height() + 40 * mmPorPixel), t2);
        det.elementos << im2;
        fin = im2.rect.bottom();
    }
    det.alto = fin;
    d.bandas << det;
    // There are no data rows: the page header and this one band hold the whole report.
    d.datos.filas = [] { return 0; };
    return d;
}

void TFormCalendario::Imprimir()
{
    TDescripcionInforme d;
    // The description is built before the engine exists, so an error while drawing it ends the
    // print with a message and no preview.
    try {
        d = DescripcionImpresion();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error al imprimir el calendario:\r") + QString::fromUtf8(e.what()));
        return;
    }
    TMotorInforme m(d);
    // A program that assigns this function shows the report its own way; otherwise the shared
    // preview form opens.
    if (Previsualizar) {
        Previsualizar(m, this);
        return;
    }
    TPrevForm f(&m, this);
    ServicioDialogos::actual().ejecutar(f);
}

}  // namespace calendario_servicio

namespace {

// One body serves both assistants because they use the same member names for the day list, the
// name, the service and the client.
template <class Asistente>
void EditarCalendarioAsistente(Asistente& f, bool brenvia, const QTime& hini, const QTime& hfin)
{
    calendario_servicio::TFormCalendario c(f.tDias, brenvia, &f);
    c.setWindowTitle(TextoTraducido(QStringLiteral("Calendario del servicio")) + QStringLiteral(": ") + f.nombre->text());
    c.servicio = f.servicio;
    // The client counts only if the option to use its calendar is visible, enabled and ticked.
    // Otherwise 0 is passed and the general calendars box is disabled.
    c.cliente = (!f.check_calend_cliente->isHidden() && f.check_calend_cliente->isEnabled() && f.check_calend_cliente->isChecked())
                    ? f.cliente
                    : 0;
    c.hini = hini;
    c.hfin = hfin;
    ServicioDialogos::actual().ejecutar(c);
}

}  // namespace

void EditarCalendarioServicioBR(TFormServicioBR& f)
{
    // The hours now in the assistant, saved or not, become the proposal in the mode dialog.
    EditarCalendarioAsistente(f, true, f.hora_ini->time(), f.hora_fin->time());
}

void EditarCalendarioServicioOL(TFormServicioOL& f)
{
    // This edition does not open the mode dialog, so the two midnight values are not offered to
    // the user.
    EditarCalendarioAsistente(f, false, QTime(0, 0), QTime(0, 0));
}

}  // namespace gestor
