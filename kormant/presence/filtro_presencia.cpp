/*
 * Builds and runs the dialog that picks a period, guards and clients, in a presence or a schedule
 * control variant chosen at construction. crearLista loads each check-list from the database into
 * an in-memory table, and a TModeloListaFiltro shows it through an index of visible rows. The
 * filter combos become a query in marcarFiltrados, which sets the ticks again. Counting, ticking
 * and the final lookups by code go through visible rows, so a hidden row counts as not chosen.
 * BConsultarClick checks the choice before accepting, and done stores the period and options that
 * the constructor reads back.
 */
#include "kormant/presence/filtro_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <array>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Each variant keeps its values in its own section, so the period of one does not overwrite that
// of the other. The constructor and done must pick the section by the same test.
const char* const kSeccionFiltroPresencia = "FormFiltroPresencia";
const char* const kSeccionFiltroHorario = "FormFiltroHorario";

DefinicionCampo CampoFiltro(const char* nombre, QMetaType::Type tipo, int tamano = 0)
{
    return DefinicionCampo{QString::fromLatin1(nombre), QMetaType(tipo), tamano, false};
}

QString TextoErrorFiltro(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A combo of a look-up list with its empty entry first (data 0 / empty text).
void LlenarComboFiltro(QComboBox* combo, QSqlDatabase db, const QString& sql, const QString& vacio, bool porCodigo,
                       bool soloActivos)
{
    // Remembers the chosen entry by its data, since its position can change when the list is
    // filled again.
    const QVariant antes = combo->currentData();
    // clear, addItem and setCurrentIndex would emit currentIndexChanged, and the page combos
    // answer that signal with a query that resets the ticks.
    const QSignalBlocker bloqueo(combo);
    combo->clear();
    // The empty entry carries the same type as the rest, 0 among codes or an empty text among
    // texts. marcarFiltrados relies on this: it skips a code that is not above 0 and a text that
    // is empty.
    combo->addItem(vacio, porCodigo ? QVariant(0) : QVariant(QString()));
    QSqlQuery q = Ejecutar(db, sql);
    while (Siguiente(q)) {
        // With soloActivos the query must bring the disabled mark as its third column. The test of
        // soloActivos comes first, so two-column queries never have that column read.
        if (soloActivos && TextoBD(q.value(2)) == QLatin1String("T"))
            continue;
        // By code, column 0 is the data and column 1 the caption. Otherwise the single column
        // serves as both.
        if (porCodigo)
            combo->addItem(TextoBD(q.value(1)), q.value(0).toInt());
        else
            combo->addItem(TextoBD(q.value(0)), TextoBD(q.value(0)));
    }
    // An entry that has gone from the list, such as a guard now disabled, falls back to the empty
    // one, so that combo stops filtering.
    const int i = combo->findData(antes);
    combo->setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

// ---------------------------------------------------------------- check-list model

TModeloListaFiltro::TModeloListaFiltro(TConjuntoMemoria& lista, QStringList campos, QStringList titulos, QObject* parent)
    : QAbstractTableModel(parent), lista_(lista), campos_(std::move(campos)), titulos_(std::move(titulos))
{
}

int TModeloListaFiltro::rowCount(const QModelIndex&) const { return int(indices_.size()); }
int TModeloListaFiltro::columnCount(const QModelIndex&) const { return int(campos_.size()); }

// Reads a field of a visible row by name. A row out of range or an unknown field gives an empty
// value, so callers may pass the row of an invalid current index: -1 yields an empty value, and
// toInt makes it code 0.
QVariant TModeloListaFiltro::valor(int visible, const QString& campo) const
{
    const int c = lista_.indiceCampo(campo);
    if (visible < 0 || visible >= indices_.size() || c < 0)
        return {};
    return lista_.filas.at(indices_.at(visible)).value(c);
}

QVariant TModeloListaFiltro::data(const QModelIndex& i, int rol) const
{
    if (!i.isValid())
        return {};
    const QString campo = campos_.at(i.column());
    const QVariant v = valor(i.row(), campo);
    // The tick column answers only the check role. Without this branch the raw true or false would
    // appear as text beside the box.
    if (campo == QLatin1String("selected"))
        return rol == Qt::CheckStateRole ? QVariant(v.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (rol != Qt::DisplayRole)
        return {};
    // The mark is stored as a boolean and turned into words only for display, so code reading it
    // through valor still gets a boolean.
    if (campo == QLatin1String("disabled"))
        return v.toBool() ? QStringLiteral("Si") : QStringLiteral("No");
    return v;
}

QVariant TModeloListaFiltro::headerData(int s, Qt::Orientation o, int rol) const
{
    if (o == Qt::Horizontal && rol == Qt::DisplayRole && s >= 0 && s < titulos_.size())
        return titulos_.at(s);
    return QAbstractTableModel::headerData(s, o, rol);
}

Qt::ItemFlags TModeloListaFiltro::flags(const QModelIndex& i) const
{
    // Only the tick column gains a flag. The other cells keep the base flags, which do not include
    // editing.
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    if (i.isValid() && campos_.at(i.column()) == QLatin1String("selected"))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Takes the user's click on a check box. It emits marcasCambiadas once so the dialog recounts;
// marcar does not emit it, so code that ticks rows directly has to recount by itself.
bool TModeloListaFiltro::setData(const QModelIndex& i, const QVariant& v, int rol)
{
    if (!i.isValid() || rol != Qt::CheckStateRole || campos_.at(i.column()) != QLatin1String("selected"))
        return false;
    marcar(i.row(), v.toInt() == Qt::Checked);
    emit marcasCambiadas();
    return true;
}

// Writes the tick into the shared in-memory table, not into the model, by turning the visible
// position into a list row through indices_.
void TModeloListaFiltro::marcar(int visible, bool marcado)
{
    const int c = lista_.indiceCampo(QStringLiteral("selected"));
    if (visible < 0 || visible >= indices_.size() || c < 0)
        return;
    lista_.filas[indices_.at(visible)][c] = marcado;
    // Column 0 is announced because both column sets passed by the dialog start with "selected".
    // Moving that column means changing this index, or the boxes would not repaint.
    const QModelIndex i = index(visible, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TModeloListaFiltro::setVerBajas(bool ver)
{
    verBajas_ = ver;
    recargar();
}

// Rebuilds the map from visible position to list row. With rows 0, 1 and 2 and row 1 disabled,
// indices_ becomes {0, 2}, so visible row 1 is list row 2. It has to run after the rows of the
// list are replaced, because the old positions no longer fit them. The reset also makes a view
// drop its current row.
void TModeloListaFiltro::recargar()
{
    beginResetModel();
    indices_.clear();
    // A list without the "disabled" field gives a negative index here, and then no row is hidden.
    const int baja = lista_.indiceCampo(QStringLiteral("disabled"));
    for (int f = 0; f < lista_.filas.size(); ++f)
        if (verBajas_ || baja < 0 || !lista_.filas.at(f).value(baja).toBool())
            indices_.append(f);
    endResetModel();
}

// Goes from a visible position to the row in the in-memory table, or -1 when the position is out
// of range.
int TModeloListaFiltro::filaLista(int visible) const
{
    return visible >= 0 && visible < indices_.size() ? indices_.at(visible) : -1;
}

// The inverse of filaLista, found by a linear search. A hidden row gives -1.
int TModeloListaFiltro::visibleDeLista(int fila) const { return int(indices_.indexOf(fila)); }

// ---------------------------------------------------------------- the dialog

std::function<void(int)>& TFormFiltroPresencia::AbrirOperarios()
{
    static std::function<void(int)> f;
    return f;
}

std::function<void(int)>& TFormFiltroPresencia::AbrirClientes()
{
    static std::function<void(int)> f;
    return f;
}

TFormFiltroPresencia::TFormFiltroPresencia(QSqlDatabase db, QWidget* parent)
    : TFormFiltroPresencia(db, TipoFiltro::Presencia, parent)
{
}

// The order of the steps matters: the fields are set before the models, and the models before the
// pages whose grids show them. The stored options come next, then the rows, and the combos are
// filled last. The first load ticks every row and the combos start on their empty entry, so no
// filtering query is needed here.
TFormFiltroPresencia::TFormFiltroPresencia(QSqlDatabase db, TipoFiltro tipo, QWidget* parent)
    : QDialog(parent), db_(db), tipo_(tipo)
{
    const bool horario = esHorario();
    setObjectName(horario ? QStringLiteral("FormFiltroHorario") : QStringLiteral("FormFiltroPresencia"));
    setWindowTitle(horario ? QStringLiteral("Filtro para la consulta de control horario")
                           : QStringLiteral("Filtro para la consulta de presencias"));
    // The field lists below fix the layout of the rows. crearLista walks them in this order and
    // takes most values from the query by field name, so a new field normally needs a column of
    // the same name in the matching query.
    tListaOp.setObjectName(QStringLiteral("tListaOp"));
    tListaCli.setObjectName(QStringLiteral("tListaCli"));
    if (horario) {
        // Schedule control neither costs journeys nor leaves clients out of
        // presence; the analysis marks the guards whose missing days it added.
        tListaOp.campos = {CampoFiltro("selected", QMetaType::Bool),    CampoFiltro("code", QMetaType::Int),
                           CampoFiltro("name", QMetaType::QString, 60), CampoFiltro("altcode", QMetaType::QString, 20),
                           CampoFiltro("zone", QMetaType::Int),         CampoFiltro("zonename", QMetaType::QString, 60),
                           CampoFiltro("disabled", QMetaType::Bool),    CampoFiltro("defservice", QMetaType::Int),
                           CampoFiltro("servicename", QMetaType::QString, 60), CampoFiltro("turns", QMetaType::Bool),
                           CampoFiltro("processed", QMetaType::Bool)};
        tListaCli.campos = {CampoFiltro("selected", QMetaType::Bool),    CampoFiltro("code", QMetaType::Int),
                            CampoFiltro("name", QMetaType::QString, 60), CampoFiltro("altcode", QMetaType::QString, 20),
                            CampoFiltro("zone", QMetaType::Int),         CampoFiltro("zonename", QMetaType::QString, 60),
                            CampoFiltro("disabled", QMetaType::Bool)};
    } else {
        tListaOp.campos = {CampoFiltro("selected", QMetaType::Bool),     CampoFiltro("code", QMetaType::Int),
                           CampoFiltro("name", QMetaType::QString, 60),  CampoFiltro("altcode", QMetaType::QString, 20),
                           CampoFiltro("zone", QMetaType::Int),          CampoFiltro("zonename", QMetaType::QString, 60),
                           CampoFiltro("disabled", QMetaType::Bool),     CampoFiltro("defservice", QMetaType::Int),
                           CampoFiltro("defservicename", QMetaType::QString, 60), CampoFiltro("turns", QMetaType::Bool),
                           CampoFiltro("journeypres", QMetaType::Bool),  CampoFiltro("whcost", QMetaType::Double),
                           CampoFiltro("jhcost", QMetaType::Double)};
        tListaCli.campos = {CampoFiltro("selected", QMetaType::Bool),    CampoFiltro("code", QMetaType::Int),
                            CampoFiltro("name", QMetaType::QString, 60), CampoFiltro("altcode", QMetaType::QString, 20),
                            CampoFiltro("zone", QMetaType::Int),         CampoFiltro("zonename", QMetaType::QString, 60),
                            CampoFiltro("nopres", QMetaType::Bool),      CampoFiltro("journeypres", QMetaType::Bool),
                            CampoFiltro("disabled", QMetaType::Bool)};
    }
    // The field names pick the columns and the titles go with them by position. The service column
    // differs because the two variants store the service name under different field names.
    modeloOp = new TModeloListaFiltro(tListaOp,
                                      {"selected", "name", "altcode", "zonename",
                                       horario ? "servicename" : "defservicename", "disabled"},
                                      {"Sel.", "Nombre", "Cod. alt.", "Zona", "Servicio def.", "Baja"}, this);
    modeloCli = new TModeloListaFiltro(tListaCli, {"selected", "name", "altcode", "zonename", "disabled"},
                                       {"Sel.", "Nombre", "Cod. alt.", "Zona", "Baja"}, this);
    // A click on a box reaches the counter label through this signal. Ticks set from code do not,
    // so that code calls the counting methods directly.
    connect(modeloOp, &TModeloListaFiltro::marcasCambiadas, this, [this] { ContarOperariosSeleccionados(); });
    connect(modeloCli, &TModeloListaFiltro::marcasCambiadas, this, [this] { ContarClientesSeleccionados(); });

    auto* raiz = new QVBoxLayout(this);
    // Period and options.
    auto* periodo = new QGridLayout;
    editfechaI = new QDateEdit(QDate::currentDate(), this);
    editfechaF = new QDateEdit(QDate::currentDate(), this);
    horai = new QTimeEdit(QTime(0, 0), this);
    // The seconds do not show in the HH:mm display, but Fin keeps them in schedule control, so the
    // default period there runs to 23:59:59.
    horaf = new QTimeEdit(horario ? QTime(23, 59, 59) : QTime(23, 59), this);
    for (QDateEdit* e : {editfechaI, editfechaF}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    for (QTimeEdit* e : {horai, horaf})
        e->setDisplayFormat(QStringLiteral("HH:mm"));
    editfechaI->setObjectName(QStringLiteral("editfechaI"));
    editfechaF->setObjectName(QStringLiteral("editfechaF"));
    horai->setObjectName(QStringLiteral("horai"));
    horaf->setObjectName(QStringLiteral("horaf"));
    periodo->addWidget(new QLabel(QStringLiteral("Desde:"), this), 0, 0);
    periodo->addWidget(editfechaI, 0, 1);
    periodo->addWidget(horai, 0, 2);
    periodo->addWidget(new QLabel(QStringLiteral("Hasta:"), this), 1, 0);
    periodo->addWidget(editfechaF, 1, 1);
    periodo->addWidget(horaf, 1, 2);
    // Created in both variants because PresenciaMinima and done use them without a null check.
    // Presence places them beside the period, schedule control on a third tab further down.
    Check_presmin = new QCheckBox(QStringLiteral("Aplicar presencia mínima en los clientes"), this);
    Check_presmin->setObjectName(QStringLiteral("Check_presmin"));
    presmin = new QSpinBox(this);
    presmin->setObjectName(QStringLiteral("presmin"));
    presmin->setRange(2, 120);
    presmin->setValue(horario ? 3 : 5);
    presmin->setSuffix(QStringLiteral(" min."));
    if (!horario) {
        periodo->addWidget(Check_presmin, 0, 3);
        periodo->addWidget(presmin, 0, 4);
        // Exists only in the presence variant. Code that also runs in schedule control has to test
        // the pointer first, as ServicioResultado does.
        combo_servicio = new QComboBox(this);
        combo_servicio->setObjectName(QStringLiteral("combo_servicio"));
        periodo->addWidget(new QLabel(QStringLiteral("Servicio realizado:"), this), 1, 3);
        periodo->addWidget(combo_servicio, 1, 4);
        Label_numserv = new QLabel(this);
        periodo->addWidget(Label_numserv, 1, 5);
    }
    raiz->addLayout(periodo);

    paginas = new QTabWidget(this);
    raiz->addWidget(paginas, 1);
    // Builds one tab, for guards or for clients, and leaves its widgets in the matching members at
    // the end. It must run once for each value of op, since the code after it uses the widgets of
    // both tabs.
    auto pagina = [this](bool op) {
        auto* w = new QWidget(paginas);
        auto* l = new QVBoxLayout(w);
        auto* combos = new QHBoxLayout;
        // Adds a captioned combo that sets the ticks of its own tab again on a change. The slot
        // captures only this and op by value, because the locals of this function are gone by the
        // time a signal arrives.
        auto combo = [&](const QString& titulo, const char* nombre, QLabel** etiqueta = nullptr) {
            auto* e = new QLabel(titulo, w);
            if (etiqueta)
                *etiqueta = e;
            auto* c = new QComboBox(w);
            c->setObjectName(QString::fromLatin1(nombre));
            combos->addWidget(e);
            combos->addWidget(c, 1);
            // The flag is tested when the signal arrives, so SeleccionarTodos can reset several
            // combos without starting a query for each.
            connect(c, &QComboBox::currentIndexChanged, this, [this, op] {
                if (!sinCambios_)
                    marcarFiltrados(op);
            });
            return c;
        };
        // Schedule control filters guards by zone and shift, presence by assigned service. The
        // combos a variant does not create are the ones tested for null elsewhere.
        if (op && esHorario()) {
            combo_zona_op = combo(QStringLiteral("Zona op.:"), "combo_zona_op");
            combo_oper = combo(QStringLiteral("Operario:"), "combo_oper");
            combo_codoper = combo(QStringLiteral("Cod. Oper."), "combo_codoper", &Label_codop);
            combo_turno = combo(QStringLiteral("Turno asignado:"), "combo_turno");
        } else if (op) {
            combo_oper = combo(QStringLiteral("Operario:"), "combo_oper");
            combo_codoper = combo(QStringLiteral("Cod. Oper."), "combo_codoper", &Label_codop);
            combo_ServOper = combo(QStringLiteral("Servicio asignado:"), "combo_ServOper");
        } else {
            combo_cli = combo(QStringLiteral("Cliente:"), "combo_cli");
            combo_codcli = combo(QStringLiteral("Cod. Cli."), "combo_codcli", &Label_codcli);
            combo_zona = esHorario() ? combo(QStringLiteral("Zona cli.:"), "combo_zona_cli")
                                     : combo(QStringLiteral("Zona:"), "combo_zona");
        }
        l->addLayout(combos);
        auto* grid = new QTableView(w);
        grid->setObjectName(op ? QStringLiteral("gridOp") : QStringLiteral("gridCli"));
        grid->setModel(op ? modeloOp : modeloCli);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->setStretchLastSection(true);
        l->addWidget(grid, 1);
        auto* pie = new QHBoxLayout;
        auto* buscar = new QLineEdit(w);
        buscar->setPlaceholderText(op ? QStringLiteral("Buscar operario por nombre") : QStringLiteral("Buscar cliente por nombre"));
        // Wide enough for its hint and a name, however many buttons share the row.
        buscar->setMinimumWidth(buscar->fontMetrics().horizontalAdvance(buscar->placeholderText()) + 24);
        auto* marca = new QPushButton(QStringLiteral("Marcar"), w);
        auto* todos = new QPushButton(QStringLiteral("Sel. todos"), w);
        auto* anular = new QPushButton(QStringLiteral("Anular sel."), w);
        auto* baja = new QCheckBox(op ? QStringLiteral("Ver operarios de baja") : QStringLiteral("Ver clientes de baja"), w);
        auto* gestionar = new QPushButton(op ? QStringLiteral("Gestionar operarios") : QStringLiteral("Gestionar clientes"), w);
        auto* cuenta = new QLabel(w);
        for (QWidget* x : std::initializer_list<QWidget*>{buscar, marca, todos, anular, baja, gestionar})
            pie->addWidget(x);
        pie->addStretch(1);
        pie->addWidget(cuenta);
        l->addLayout(pie);
        // Typing moves the current row to the first matching name, and Enter then presses the mark
        // button, which ticks that row. An empty box ignores Enter, so the current row is not
        // ticked by accident.
        connect(buscar, &QLineEdit::textChanged, this, [this, op](const QString& t) { buscarNombre(op, t); });
        connect(buscar, &QLineEdit::returnPressed, this, [marca, buscar] {
            if (!buscar->text().isEmpty())
                marca->click();
        });
        // Adds a tick to the current row and never removes one. With no current row the index
        // gives -1 and nothing is marked.
        connect(marca, &QPushButton::clicked, this, [this, op, grid] {
            TModeloListaFiltro* m = op ? modeloOp : modeloCli;
            const int fila = grid->currentIndex().row();
            if (fila >= 0)
                m->marcar(fila, true);
            op ? ContarOperariosSeleccionados() : ContarClientesSeleccionados();
        });
        connect(todos, &QPushButton::clicked, this, [this, op] { SeleccionarTodos(op, true); });
        connect(anular, &QPushButton::clicked, this, [this, op] { SeleccionarTodos(op, false); });
        // The ticks are set while the old rows are still on view. When the box is cleared, the
        // query leaves the disabled entries out, so they lose their tick before setVerBajas hides
        // them. The count comes last because it covers the rows then visible.
        connect(baja, &QCheckBox::toggled, this, [this, op](bool ver) {
            marcarFiltrados(op);
            (op ? modeloOp : modeloCli)->setVerBajas(ver);
            op ? ContarOperariosSeleccionados() : ContarClientesSeleccionados();
        });
        connect(gestionar, &QPushButton::clicked, this, [this, op] { op ? GestionarOperarios() : GestionarClientes(); });
        if (op) {
            gridOp = grid;
            buscarOp = buscar;
            BMarcaOp = marca;
            BSelTodosOp = todos;
            BAnularOp = anular;
            Check_op_baja = baja;
            BGestionarOp = gestionar;
            Label_numop = cuenta;
            baja->setObjectName(QStringLiteral("Check_op_baja"));
        } else {
            gridCli = grid;
            buscarCli = buscar;
            BMarcaCli = marca;
            BSelTodosCli = todos;
            BAnularCli = anular;
            Check_cli_baja = baja;
            BGestionarCli = gestionar;
            Label_numcli = cuenta;
            baja->setObjectName(QStringLiteral("Check_cli_baja"));
        }
        return w;
    };
    paginas->addTab(pagina(true), QStringLiteral("Filtrar operarios"));
    paginas->addTab(pagina(false), QStringLiteral("Filtrar clientes"));
    // Adding the two widgets to this layout moves them from the dialog to the third tab.
    if (horario) {
        auto* resultados = new QWidget(paginas);
        auto* l = new QHBoxLayout(resultados);
        l->addWidget(Check_presmin);
        l->addWidget(presmin);
        l->addStretch(1);
        paginas->addTab(resultados, QStringLiteral("Filtrar resultados"));
    } else {
        // A chosen service counts as 1, and the empty entry counts as all of them. numServicios_
        // is read when the signal arrives, so a later refill is taken into account.
        connect(combo_servicio, &QComboBox::currentIndexChanged, this, [this] {
            Label_numserv->setText(QStringLiteral("%1 servicios selecc.")
                                       .arg(combo_servicio->currentData().toInt() > 0 ? 1 : numServicios_));
        });
    }

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    BConsultar = new QPushButton(QStringLiteral("Consultar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    botones->addWidget(BConsultar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);
    connect(BConsultar, &QPushButton::clicked, this, [this] { BConsultarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    paginas->setCurrentIndex(0);

    // Stored values win over the defaults.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString s = QString::fromLatin1(horario ? kSeccionFiltroHorario : kSeccionFiltroPresencia);
    RestaurarPosicionVentana(this, ini, s, QSize(760, 560));
    // Text that is not a valid ISO date leaves the default, today, in place. The lambda for the
    // times below works the same way.
    auto fecha = [&](const char* clave, QDateEdit* e) {
        const QDate d = QDate::fromString(ini.leer(s, QString::fromLatin1(clave)), Qt::ISODate);
        if (d.isValid())
            e->setDate(d);
    };
    auto hora = [&](const char* clave, QTimeEdit* e) {
        const QTime t = QTime::fromString(ini.leer(s, QString::fromLatin1(clave)), Qt::ISODate);
        if (t.isValid())
            e->setTime(t);
    };
    fecha("editfechaI.Date", editfechaI);
    hora("horai.Time", horai);
    fecha("editfechaF.Date", editfechaF);
    hora("horaf.Time", horaf);
    {
        // Without the blockers, restoring a box would run its toggled slot, which filters and
        // counts, before the lists are loaded. The part of the slot that is needed, setVerBajas,
        // is called by hand just below.
        const QSignalBlocker b1(Check_cli_baja), b2(Check_op_baja);
        Check_cli_baja->setChecked(ini.leerBool(s, QStringLiteral("Check_cli_baja.Checked"), false));
        Check_op_baja->setChecked(ini.leerBool(s, QStringLiteral("Check_op_baja.Checked"), false));
    }
    modeloOp->setVerBajas(Check_op_baja->isChecked());
    modeloCli->setVerBajas(Check_cli_baja->isChecked());
    Check_presmin->setChecked(ini.leerBool(s, QStringLiteral("Check_presmin.Checked"), false));
    // The spin box limits what it is given to its range of 2 to 120, so a stored 200 becomes 120.
    presmin->setValue(ini.leerEntero(s, QStringLiteral("presmin.Position"), horario ? 3 : 5));

    // The captions of the alternative codes come from the configuration. They are set after
    // TraducirFormulario has run, so that pass does not touch them.
    const TAjustesConfig& c = Configuracion();
    Label_codop->setText(c.Edit_codigo_op);
    Label_codcli->setText(c.Edit_codigo_cli);
    Label_numop->setText(QStringLiteral("0 operarios selecc."));
    Label_numcli->setText(QStringLiteral("0 clientes selecc."));

    // crearLista catches a std::exception from its query and reports it, so a failed load still
    // reaches the call that restores the cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CrearTemporalOperarios();
    ContarOperariosSeleccionados();
    CrearTemporalClientes();
    ContarClientesSeleccionados();
    QApplication::restoreOverrideCursor();
    abrirBusquedas();
    // The service combo is filled with its signals blocked, so the slot that writes this label has
    // not run yet.
    if (Label_numserv)
        Label_numserv->setText(QStringLiteral("%1 servicios selecc.").arg(numServicios_));
}

TFormFiltroPresencia::~TFormFiltroPresencia() = default;

// Fills the filter combos again, keeping each choice that still exists. The fills share one try
// block, so a failure leaves the later combos as they were, and sinCambios_ is lowered after the
// catch in either case.
void TFormFiltroPresencia::abrirBusquedas()
{
    sinCambios_ = true;
    try {
        // Presence follows the readers guards carry and the points of the
        // clients; schedule control, the points guards carry and the
        // readers fixed at clients.
        const QString llevaOp = esHorario() ? QStringLiteral("button") : QStringLiteral("reader");
        const QString tieneCli = esHorario() ? QStringLiteral("reader") : QStringLiteral("button");
        LlenarComboFiltro(combo_oper, db_,
                          QStringLiteral("select code, name, disabled\nfrom workers\nwhere code in (select distinct worker "
                                         "from assigns where %1 > 0) \norder by name").arg(llevaOp),
                          QStringLiteral("(Todos)"), true, true);
        // The alternative codes come from the whole table, not just from guards with an
        // assignment. Choosing one that belongs to nobody on the list leaves every visible row
        // unticked.
        LlenarComboFiltro(combo_codoper, db_,
                          QStringLiteral("select distinct altcode\nfrom workers\nwhere altcode is not null\norder by altcode"),
                          QStringLiteral("(Todos)"), false, false);
        if (combo_ServOper)
            LlenarComboFiltro(combo_ServOper, db_, QStringLiteral("select code, name\nfrom services\norder by name"),
                              QStringLiteral("(Todos)"), true, false);
        if (combo_turno)
            LlenarComboFiltro(combo_turno, db_, QStringLiteral("select code, name\nfrom turns\norder by name"),
                              QStringLiteral("(Todos)"), true, false);
        if (combo_zona_op)
            LlenarComboFiltro(combo_zona_op, db_, QStringLiteral("select code, name\nfrom zones\norder by name"),
                              QStringLiteral("(Todas)"), true, false);
        LlenarComboFiltro(combo_zona, db_, QStringLiteral("select code, name\nfrom zones\norder by name"),
                          QStringLiteral("(Todas)"), true, false);
        LlenarComboFiltro(combo_codcli, db_,
                          QStringLiteral("select distinct altcode\nfrom clients\nwhere altcode is not null\norder by altcode"),
                          QStringLiteral("(Todos)"), false, false);
        LlenarComboFiltro(combo_cli, db_,
                          QStringLiteral("select code, name, disabled\nfrom clients \nwhere code in (select client from "
                                         "assigns where %1 > 0) \norder by name").arg(tieneCli),
                          QStringLiteral("(Todos)"), true, true);
        if (combo_servicio) {
            const QSignalBlocker b(combo_servicio);
            LlenarComboFiltro(combo_servicio, db_, QStringLiteral("select code, name\nfrom services\norder by name"),
                              QStringLiteral("(Todos)"), true, false);
            numServicios_ = combo_servicio->count() - 1;
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + TextoErrorFiltro(e));
    }
    sinCambios_ = false;
}

// Loads one check-list. The first load ticks every row. A later one ticks only the codes that were
// visible and ticked before, so a guard added in between arrives unticked, and so does one that
// was hidden.
void TFormFiltroPresencia::crearLista(bool op)
{
    TConjuntoMemoria& lista = op ? tListaOp : tListaCli;
    TModeloListaFiltro* m = op ? modeloOp : modeloCli;
    const QString rutina = op ? QStringLiteral("CrearTemporalOperarios") : QStringLiteral("CrearTemporalClientes");
    QSet<int> antes;
    const bool reconstruir = lista.activo();
    if (reconstruir) {
        // The ticks are collected by code before the rows are cleared, because valor reads those
        // same rows. Positions would not do, since the new query may return the rows in another
        // order.
        for (int v = 0; v < m->visibles(); ++v)
            if (m->valor(v, QStringLiteral("selected")).toBool())
                antes.insert(m->valor(v, QStringLiteral("code")).toInt());
        lista.filas.clear();
    } else {
        lista.crear();
    }
    // The queries name their columns after the fields of the list, as with zonename, because the
    // loop below looks them up by name. The left joins keep entries without a zone or service. The
    // list shows the rows in this order, as the model does no sorting.
    const QString sql =
        esHorario()
            ? (op ? QStringLiteral("select w.code, w.name, w.altcode, w.zone, w.disabled, w.turns, w.defservice,\n"
                                   "z.name as zonename, s.name as servicename\nfrom workers w\n"
                                   "left join zones z on w.zone = z.code\nleft join services s on w.defservice = s.code\n"
                                   "where w.code in (select distinct worker from assigns where worker > 0 and button > 0)\n"
                                   "order by w.name")
                  : QStringLiteral("select c.code, c.name, c.altcode, c.zone, c.disabled, z.name as zonename\n"
                                   "from clients c\nleft join zones z on c.zone = z.code\n"
                                   "where c.code in (select distinct client from assigns where client > 0 and reader > 0)\n"
                                   "order by c.name"))
        : op ? QStringLiteral("select w.code, w.name, w.altcode, w.zone, w.disabled, w.turns, w.defservice,\n"
                            "w.journeypres, w.whcost, w.jhcost,\nz.name as zonename, s.name as servicename\n"
                            "from workers w\nleft join zones z on w.zone = z.code\n"
                            "left join services s on w.defservice = s.code\n"
                            "where w.code in (select distinct worker from assigns where worker > 0 and reader > 0)\n"
                            "order by w.name")
           : QStringLiteral("select c.code, c.name, c.altcode, c.zone, c.disabled, c.nopres, c.journeypres, z.name as "
                            "zonename\nfrom clients c\nleft join zones z on c.zone = z.code\n"
                            "where c.code in (select client from assigns where client > 0 and button > 0)\n"
                            "order by c.name");
    try {
        QSqlQuery q = Ejecutar(db_, sql);
        while (Siguiente(q)) {
            const int codigo = q.value(QStringLiteral("code")).toInt();
            // Values are appended in field order, so each lands at the position indiceCampo gives
            // for its name. The first tests cover fields the query does not supply under their own
            // name: the tick, "processed" and "defservicename".
            QVariantList fila;
            for (const DefinicionCampo& c : lista.campos) {
                const QString& n = c.nombre;
                if (n == QLatin1String("selected"))
                    fila << (!reconstruir || antes.contains(codigo));
                else if (n == QLatin1String("processed"))
                    fila << false;
                else if (n == QLatin1String("defservicename"))
                    fila << TextoBD(q.value(QStringLiteral("servicename")));
                else if (c.tipo.id() == QMetaType::Bool)
                    fila << BooleanoBD(q.value(n));
                else if (c.tipo.id() == QMetaType::QString)
                    fila << TextoBD(q.value(n));
                else if (c.tipo.id() == QMetaType::Double)
                    fila << q.value(n).toDouble();
                else
                    fila << q.value(n).toInt();
            }
            lista.filas.append(fila);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + rutina + QStringLiteral(":\r") + TextoErrorFiltro(e));
    }
    // Runs after a failed query too, so the grid then shows the rows read before the failure, or
    // none.
    m->recargar();
}

void TFormFiltroPresencia::CrearTemporalOperarios() { crearLista(true); }
void TFormFiltroPresencia::CrearTemporalClientes() { crearLista(false); }

// The order matters: the list comes first, then the combos, whose choice may fall back to the
// empty entry, and last the ticks that follow from them. That last step replaces the ticks
// crearLista carried over.
void TFormFiltroPresencia::RefrescarFiltrado()
{
    CrearTemporalOperarios();
    abrirBusquedas();
    MarcarOperariosFiltrados();
}

void TFormFiltroPresencia::MarcarOperariosFiltrados() { marcarFiltrados(true); }
void TFormFiltroPresencia::MarcarClientesFiltrados() { marcarFiltrados(false); }

// Turns the combos of a tab into a query and makes the ticks equal to its result: a visible row is
// ticked if its code comes back and unticked if not, so ticks made by hand are replaced. The
// conditions add up, so zone 3 with code 12 ticks guard 12 only if that guard is in zone 3. Codes
// that are not on the list have no effect.
void TFormFiltroPresencia::marcarFiltrados(bool op)
{
    TModeloListaFiltro* m = op ? modeloOp : modeloCli;
    if (m->visibles() == 0)
        return;
    QTableView* grid = op ? gridOp : gridCli;
    // With no current row this is 0. The lists hold only codes above 0, so the search further down
    // then finds nothing and the grid is left alone.
    const int actual = m->valor(grid->currentIndex().row(), QStringLiteral("code")).toInt();
    QString sql = op ? QStringLiteral("select code\nfrom workers\nwhere code > 0")
                     : QStringLiteral("select code\nfrom clients\nwhere code > 0");
    QVariantList valores;
    if (!(op ? Check_op_baja : Check_cli_baja)->isChecked())
        sql += QStringLiteral("\nand disabled <> 'T'");
    QComboBox* codigo = op ? combo_oper : combo_cli;
    QComboBox* alternativo = op ? combo_codoper : combo_codcli;
    // The third combo depends on the tab and the variant, and the column compared with it below
    // has to change in step: defservice for guards in presence, zone in the other cases.
    QComboBox* tercero = op ? (esHorario() ? combo_zona_op : combo_ServOper) : combo_zona;
    // Each condition adds its placeholder and its value together, which keeps the values in the
    // order of the question marks.
    if (codigo->currentData().toInt() > 0) {
        sql += QStringLiteral("\nand code = ?");
        valores << codigo->currentData().toInt();
    }
    if (!alternativo->currentData().toString().isEmpty()) {
        sql += QStringLiteral("\nand altcode = ?");
        valores << alternativo->currentData().toString();
    }
    if (tercero->currentData().toInt() > 0) {
        sql += op && !esHorario() ? QStringLiteral("\nand defservice = ?") : QStringLiteral("\nand zone = ?");
        valores << tercero->currentData().toInt();
    }
    // A shift takes the guards that have ever been given it.
    if (op && combo_turno && combo_turno->currentData().toInt() > 0) {
        sql += QStringLiteral("\nand code in (\nselect distinct worker from workerturns where turn = ?\n)");
        valores << combo_turno->currentData().toInt();
    }
    QSet<int> codigos;
    // The codes are gathered before any tick is touched, so a failed query leaves the ticks as
    // they were.
    try {
        QSqlQuery q = Ejecutar(db_, sql, valores);
        while (Siguiente(q))
            codigos.insert(q.value(0).toInt());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + (op ? QStringLiteral("MarcarOperariosFiltrados")
                                                             : QStringLiteral("MarcarClientesFiltrados"))
                           + QStringLiteral(":\r") + TextoErrorFiltro(e));
        return;
    }
    for (int v = 0; v < m->visibles(); ++v)
        m->marcar(v, codigos.contains(m->valor(v, QStringLiteral("code")).toInt()));
    for (int v = 0; v < m->visibles(); ++v)
        if (m->valor(v, QStringLiteral("code")).toInt() == actual)
            grid->setCurrentIndex(m->index(v, 0));
    op ? ContarOperariosSeleccionados() : ContarClientesSeleccionados();
}

// Counts ticks on visible rows only, refreshes the label and returns the number, which
// BConsultarClick uses to refuse an empty choice. A ticked row that is hidden is not counted.
int TFormFiltroPresencia::ContarOperariosSeleccionados()
{
    int n = 0;
    for (int v = 0; v < modeloOp->visibles(); ++v)
        n += modeloOp->valor(v, QStringLiteral("selected")).toBool() ? 1 : 0;
    Label_numop->setText(QStringLiteral("%1 operarios selecc.").arg(n));
    return n;
}

int TFormFiltroPresencia::ContarClientesSeleccionados()
{
    int n = 0;
    for (int v = 0; v < modeloCli->visibles(); ++v)
        n += modeloCli->valor(v, QStringLiteral("selected")).toBool() ? 1 : 0;
    Label_numcli->setText(QStringLiteral("%1 clientes selecc.").arg(n));
    return n;
}

// Ticks or clears the visible rows and puts the combos back on their empty entry, so that no
// filter stays on show that the ticks no longer follow.
void TFormFiltroPresencia::SeleccionarTodos(bool op, bool marcar)
{
    TModeloListaFiltro* m = op ? modeloOp : modeloCli;
    if (m->visibles() == 0)
        return;
    // While this is up, the combo slots skip marcarFiltrados. Otherwise each reset would run a
    // query and set ticks that the loop below overwrites at once.
    sinCambios_ = true;
    // A named array: the backing array of an initializer_list chosen by ?:
    // does not outlive the condition.
    const std::array<QComboBox*, 5> combos = op ? std::array<QComboBox*, 5>{combo_oper, combo_codoper, combo_ServOper, combo_zona_op, combo_turno}
                                                : std::array<QComboBox*, 5>{combo_cli, combo_codcli, combo_zona, nullptr, nullptr};
    // The combos that the tab or the variant lacks are null here.
    for (QComboBox* c : combos)
        if (c)
            c->setCurrentIndex(0);
    // Has to be lowered again, or later choices in the combos would no longer change the ticks.
    sinCambios_ = false;
    for (int v = 0; v < m->visibles(); ++v)
        m->marcar(v, marcar);
    op ? ContarOperariosSeleccionados() : ContarClientesSeleccionados();
}

// Makes the first visible row whose name starts with the text current, ignoring case. The rows are
// in name order, so "mar" stops at the first name with that start. Ticks do not change, and
// without a match the current row stays.
void TFormFiltroPresencia::buscarNombre(bool op, const QString& texto)
{
    TModeloListaFiltro* m = op ? modeloOp : modeloCli;
    if (texto.isEmpty())
        return;
    for (int v = 0; v < m->visibles(); ++v)
        if (m->valor(v, QStringLiteral("name")).toString().startsWith(texto, Qt::CaseInsensitive)) {
            (op ? gridOp : gridCli)->setCurrentIndex(m->index(v, 1));
            return;
        }
}

// Hands the current guard's code to the registered callback, then loads the list and the combos
// again, since guards may have changed meanwhile. The final filtering makes the ticks follow the
// combos.
void TFormFiltroPresencia::GestionarOperarios()
{
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    if (!AbrirOperarios()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    // The code is read before the reload, because loading resets the model and the view loses its
    // current row. It is 0 when no row is current.
    const int actual = modeloOp->valor(gridOp->currentIndex().row(), QStringLiteral("code")).toInt();
    AbrirOperarios()(actual);
    CrearTemporalOperarios();
    abrirBusquedas();
    MarcarOperariosFiltrados();
    // The guard is found again by code, as its row can differ after the reload. A guard no longer
    // visible leaves the grid without a current row.
    for (int v = 0; v < modeloOp->visibles(); ++v)
        if (modeloOp->valor(v, QStringLiteral("code")).toInt() == actual)
            gridOp->setCurrentIndex(modeloOp->index(v, 0));
}

// Follows the same steps as GestionarOperarios for the clients, but does not return to the row
// that was current.
void TFormFiltroPresencia::GestionarClientes()
{
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    if (!AbrirClientes()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    AbrirClientes()(modeloCli->valor(gridCli->currentIndex().row(), QStringLiteral("code")).toInt());
    CrearTemporalClientes();
    abrirBusquedas();
    MarcarClientesFiltrados();
}

// Tells whether a code is ticked, looking only at visible rows. A hidden or unknown code is not
// taken, which agrees with the counts on the labels.
bool TFormFiltroPresencia::tomado(const TModeloListaFiltro& m, int codigo) const
{
    for (int v = 0; v < m.visibles(); ++v)
        if (m.valor(v, QStringLiteral("code")).toInt() == codigo)
            return m.valor(v, QStringLiteral("selected")).toBool();
    return false;
}

bool TFormFiltroPresencia::OperarioTomado(int codigo) const { return tomado(*modeloOp, codigo); }
bool TFormFiltroPresencia::ClienteTomado(int codigo) const { return tomado(*modeloCli, codigo); }

// Seconds are dropped, so a stored 08:30:45 starts the period at 08:30:00.
QDateTime TFormFiltroPresencia::Inicio() const
{
    return QDateTime(editfechaI->date(), QTime(horai->time().hour(), horai->time().minute()));
}

// With 23:59:59 in the editor, schedule control ends at 23:59:59 and presence at 23:59:00.
QDateTime TFormFiltroPresencia::Fin() const
{
    // Schedule control runs to the last second of its end minute.
    const QTime t = horaf->time();
    return QDateTime(editfechaF->date(), esHorario() ? QTime(t.hour(), t.minute(), t.second()) : QTime(t.hour(), t.minute()));
}

// Gives the minimum in minutes, or 0 when the option is off. The range of the spin box starts at
// 2, so 0 cannot be a value the user picked.
int TFormFiltroPresencia::PresenciaMinima() const
{
    return Check_presmin->isEnabled() && Check_presmin->isChecked() ? presmin->value() : 0;
}

// Gives 0 both for the empty entry and for the variant without this combo, so 0 stands for no
// restriction by service.
int TFormFiltroPresencia::ServicioResultado() const { return combo_servicio ? combo_servicio->currentData().toInt() : 0; }

int TFormFiltroPresencia::Turno() const { return combo_turno ? combo_turno->currentData().toInt() : 0; }

// Checks the choice from first to last and stops at the first problem, leaving the dialog open. A
// choice that passes ends in accept, which goes through done and so stores the values.
void TFormFiltroPresencia::BConsultarClick()
{
    const QString falta = TextoTraducido(QStringLiteral(
        "No hay ningún %s seleccionado.\rRevise los valores de filtrado.\r\rDebe marcar algún %s para poder realizar la consulta."));
    // The message is copied before the replacement because QString::replace changes the string in
    // place, and the client check needs the markers intact. Both markers in the text are replaced
    // in one call.
    if (ContarOperariosSeleccionados() == 0) {
        MostrarMensaje(QString(falta).replace(QLatin1String("%s"), QStringLiteral("operario")), 1, 0);
        return;
    }
    if (ContarClientesSeleccionados() == 0) {
        MostrarMensaje(QString(falta).replace(QLatin1String("%s"), QStringLiteral("cliente")), 1, 0);
        return;
    }
    // Compares date and time together, so on a single day the start time may not be later than the
    // end time. Equal moments are accepted.
    if (Inicio() > Fin()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Las fechas introducidas son incorrectas.")), 1, 0);
        editfechaI->setFocus();
        return;
    }
    // This is the difference between the dates, without counting the last day. From 1 January to 2
    // March of a common year it is 60 and no question appears; to 3 March it is 61 and one does.
    const qint64 dias = editfechaI->date().daysTo(editfechaF->date());
    if (dias > 60) {
        const QString texto = TextoTraducido(QStringLiteral(
            "Las fechas introducidas requieren procesar gran cantidad de información (%d días).\r¿Está seguro de que son correctas?"));
        // Only the answer 6 goes on. Any other keeps the dialog open with the dates as entered.
        if (MostrarMensaje(QString(texto).replace(QLatin1String("%d"), QString::number(dias)), 1, 1) != 6)
            return;
    }
    if (esHorario()) {
        // A new consultation adds every guard's missing days afresh.
        const int c = tListaOp.indiceCampo(QStringLiteral("processed"));
        // The table is indexed by list row, so the visible position goes through filaLista. The
        // field "processed" is part of the schedule control layout alone, which is why this stays
        // inside the condition.
        for (int v = 0; v < modeloOp->visibles(); ++v)
            tListaOp.filas[modeloOp->filaLista(v)][c] = false;
    }
    accept();
}

// Accepting and rejecting both end here, so the values are stored after a cancel too. The combo
// choices and the ticks are not stored, and the next dialog starts with everything ticked. The
// keys must match those the constructor reads.
void TFormFiltroPresencia::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    // The current file is loaded before anything is written, so the entries of other sections are
    // in memory when it is saved.
    ini.cargar();
    const QString s = QString::fromLatin1(esHorario() ? kSeccionFiltroHorario : kSeccionFiltroPresencia);
    GuardarPosicionVentana(this, ini, s);
    ini.escribir(s, QStringLiteral("editfechaI.Date"), editfechaI->date().toString(Qt::ISODate));
    // The ISO form includes the seconds, so an end time of 23:59:59 survives closing and opening
    // although the editor shows only hours and minutes.
    ini.escribir(s, QStringLiteral("horai.Time"), horai->time().toString(Qt::ISODate));
    ini.escribir(s, QStringLiteral("editfechaF.Date"), editfechaF->date().toString(Qt::ISODate));
    ini.escribir(s, QStringLiteral("horaf.Time"), horaf->time().toString(Qt::ISODate));
    ini.escribirBool(s, QStringLiteral("Check_cli_baja.Checked"), Check_cli_baja->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_op_baja.Checked"), Check_op_baja->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_presmin.Checked"), Check_presmin->isChecked());
    ini.escribirEntero(s, QStringLiteral("presmin.Position"), presmin->value());
    ini.guardar();
    QDialog::done(r);
}
