/*
 * Searches clients or workers by name, phone, alternative code, zone, province or assignment, and
 * lets the user pick one row. An edit restarts a timer through programar; when it runs out,
 * pedirBusqueda copies the fields into a CriteriosBusqueda for BuscarRegistros, and the answer
 * goes through mostrar into resultados_ and the grid. The combo lists arrive separately through
 * listas_. Resultados, id and Seleccionar first call completar, which waits in a nested event loop
 * until no search is pending or the dialog closes. tipo must be 1 or 2 before Preparar runs, which
 * showEvent calls.
 */
#include "kormant/masterdata/form_buscar.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long typing pauses before the search is asked.
constexpr int kPausaBuscarMs = 250;

QPushButton* BotonBuscar(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    // QDialog would otherwise let Enter click an auto-default button; here keyPressEvent must get
    // the key, so that Seleccionar waits for a pending search.
    b->setAutoDefault(false);
    return b;
}

// The four pictures of the result: client, disabled client, guard, disabled guard.
QIcon IconoBuscar(int icono)
{
    // Each picture is drawn on first use and kept. The index is not checked, so icono must stay in
    // 0 to 3; an odd one is the disabled variant, so 3 gives a grey ellipse with a red stroke.
    static QIcon iconos[4];
    if (iconos[icono].isNull()) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        const bool baja = icono % 2 == 1;
        const QColor color = icono < 2 ? QColor(40, 110, 190) : QColor(40, 150, 70);
        g.setBrush(baja ? QColor(170, 170, 170) : color);
        g.setPen(Qt::NoPen);
        if (icono < 2)
            g.drawRect(2, 4, 12, 10);   // premises
        else
            g.drawEllipse(3, 2, 10, 12);   // a person
        if (baja) {
            g.setPen(QPen(QColor(200, 0, 0), 2));
            g.drawLine(2, 14, 14, 2);
        }
        iconos[icono] = QIcon(p);
    }
    return iconos[icono];
}

// A typed text as a like pattern that matches it anywhere: its own "%", "_"
// and the escape character are taken literally (… escape '\').
QString PatronContieneBuscar(const QString& texto)
{
    QString t;
    for (const QChar c : texto) {
        // The backslash goes before the character it protects: a typed 50%_a becomes %50\%\_a%,
        // which finds that exact text anywhere in the column.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            t += QLatin1Char('\\');
        t += c;
    }
    return QLatin1Char('%') + t + QLatin1Char('%');
}

QString PrimeraMayusculaBuscar(const QString& t)
{
    // Only the first letter changes, so "código alt." gives "Código alt."; the rest keeps its
    // case.
    return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1);
}

// What a search compares with, taken from the fields on the window's thread
// when it is asked; its statement is built and run on the search's thread.
struct CriteriosBusqueda {
    int tipo = 1;
    // These names are joined into the statement as they are, so they must come from Preparar and
    // never from typed text.
    QString tabla, campo_id, campo_nom, campo_cod, campo_zona, campo_prov;
    // False leaves the disabled records out of the result.
    bool bajas = false;
    QVariant codigo, zona, provincia;   // null: any
    QString nombre, telefono;
    QString numero;                     // the point, or the reader when porLector
    bool porLector = false;
    bool actual = true;                 // the assignment now, or at any time
};

// The codes of the records assigned the point or reader typed: the newest
// assignment not in the future, or every one up to today.
QList<int> CodigosPorAsignacion(QSqlDatabase c, const CriteriosBusqueda& k)
{
    QList<int> codigos;
    bool ok = false;
    // Text that is not a whole number gives an empty list, which BuscarRegistros turns into a
    // search without results, not into one without this filter.
    const qint64 numero = k.numero.toLongLong(&ok);
    if (!ok)
        return codigos;
    QSqlQuery q = EjecutarLectura(c,
                                  QStringLiteral("select distinct client, worker, dtini\nfrom assigns\nwhere ")
                                      + (k.porLector ? QStringLiteral("reader") : QStringLiteral("button"))
                                      + QStringLiteral(" = ?\nand dtini <= ?\norder by dtini desc"),
                                  {k.porLector ? QVariant(static_cast<int>(numero)) : QVariant(numero), QDate::currentDate()});
    // The select brings both client and worker; tipo says which of the two columns holds the codes
    // wanted.
    const int columna = k.tipo == 1 ? 0 : 1;
    bool primera = true;
    while (Siguiente(q)) {
        const int codigo = q.value(columna).toInt();
        // The rows come newest first, so the first one decides alone. If it has no code for this
        // tipo, the list stays empty and older assignments are not tried.
        if (k.actual) {
            // Only the newest assignment not in the future counts.
            if (primera && codigo > 0)
                codigos << codigo;
            break;
        }
        // The distinct covers the date too, so one record can come back once per assignment date:
        // codes 7, 3, 7 give the list 7, 3.
        if (codigo > 0 && !codigos.contains(codigo))
            codigos << codigo;
        primera = false;
    }
    return codigos;
}

// The first kLimite records by name, and one more to tell that there are
// more: code, name, alternative code, disabled. Runs on the search's thread.
TConsultaEnHilo::Filas BuscarRegistros(QSqlDatabase c, const CriteriosBusqueda& k)
{
    // Column names come from tipo; every value the user typed or chose is bound.
    QStringList partes{k.campo_id + QStringLiteral(" > 0")};
    // The markers are positional: each value must be appended in the same order as its "?" enters
    // partes. A new filter has to add both at the same point.
    QVariantList valores;
    // A null in disabled counts as active through the coalesce; a plain comparison with null would
    // drop those records.
    if (!k.bajas)
        partes << QStringLiteral("coalesce(disabled, 'F') <> 'T'");
    if (!k.codigo.isNull()) {
        partes << k.campo_cod + QStringLiteral(" = ?");
        valores << k.codigo;
    }
    if (!k.zona.isNull()) {
        partes << k.campo_zona + QStringLiteral(" = ?");
        valores << k.zona;
    }
    if (!k.provincia.isNull()) {
        partes << k.campo_prov + QStringLiteral(" = ?");
        valores << k.provincia;
    }
    if (!k.nombre.isEmpty()) {
        partes << QStringLiteral("lower(") + k.campo_nom + QStringLiteral(") like ? escape '\\'");
        // Both sides are in lower case, so the search ignores case; the pattern's own escapes
        // match the escape clause of the predicate.
        valores << PatronContieneBuscar(k.nombre.toLower());
    }
    if (!k.telefono.isEmpty()) {
        // One predicate for each phone column the table really has.
        QStringList telefonos;
        // Each column found adds one predicate and one value, joined with "or": a match in any one
        // phone is enough. The brackets keep that "or" from loosening the other filters joined
        // with "and".
        for (const QString& columna : {QStringLiteral("tel1"), QStringLiteral("tel2"), QStringLiteral("tel3")})
            if (ExisteCampo(c, k.tabla, columna)) {
                telefonos << columna + QStringLiteral(" like ? escape '\\'");
                valores << PatronContieneBuscar(k.telefono.toLower());
            }
        if (!telefonos.isEmpty())
            partes << QLatin1Char('(') + telefonos.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (!k.numero.isEmpty()) {
        // A first query on the same connection finds the assigned codes; the main statement then
        // only has to filter by them.
        const QList<int> codigos = CodigosPorAsignacion(c, k);
        if (codigos.isEmpty()) {
            // An empty "in ()" is not valid SQL. This condition contradicts the "> 0" that opens
            // partes, so the statement runs and returns no rows.
            partes << k.campo_id + QStringLiteral(" = -99999");
        } else {
            // One marker per code: for 7 and 3 the predicate ends in "in (?, ?)" and both codes
            // are bound in that order.
            QStringList marcas;
            for (int codigo : codigos) {
                marcas << QStringLiteral("?");
                valores << codigo;
            }
            partes << k.campo_id + QStringLiteral(" in (") + marcas.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    // The column order is fixed by position: pedirBusqueda reads id, name, code and disabled as
    // values 0 to 3. The sort by name must come before the row limit, or the rows kept would not
    // be the first by name.
    const QString sql = QStringLiteral("select ") + k.campo_id + QStringLiteral(" as id, ") + k.campo_nom + QStringLiteral(" as nombre, ")
                        + k.campo_cod + QStringLiteral(" as codigo, disabled\nfrom ") + k.tabla + QStringLiteral("\nwhere ")
                        + partes.join(QStringLiteral(" and ")) + QStringLiteral("\norder by ") + k.campo_nom + QStringLiteral("\nrows ")
                        + QString::number(TFormBuscar::kLimite + 1);
    TConsultaEnHilo::Filas filas;
    QSqlQuery q = EjecutarLectura(c, sql, valores);
    while (Siguiente(q))
        filas << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3)};
    return filas;
}

// The lists of the dialog, each row led by its list: 0 an alternative code
// in use, 1 a zone (code, name), 2 a province (name). Runs on the lists' thread.
enum ListaBuscar { kListaCodigos = 0, kListaZonas = 1, kListaProvincias = 2 };

// Returns the three lists in one answer, so the dialog fills its combos in one go. It gets tipo,
// table and column as parameters because it runs away from the window's thread and must not touch
// the dialog.
TConsultaEnHilo::Filas LeerListasBuscar(QSqlDatabase c, int tipo, const QString& tabla, const QString& campo_cod)
{
    TConsultaEnHilo::Filas filas;
    // For stored codes A, A, B the block returns A, then B; the next min is null, which ends the
    // loop.
    if (tipo == 1) {
        // The clients' codes one look in their index each, the least past
        // the last found, instead of reading every client to drop repeats.
        QSqlQuery q = EjecutarBloqueLectura(c, QStringLiteral("execute block returns (altcode type of column clients.altcode) as\n"
                                                              "begin\n"
                                                              "  altcode = (select min(altcode) from clients where altcode > '');\n"
                                                              "  while (altcode is not null) do begin\n"
                                                              "    suspend;\n"
                                                              "    altcode = (select min(c.altcode) from clients c where c.altcode > :altcode);\n"
                                                              "  end\n"
                                                              "end"));
        while (Siguiente(q))
            filas << QVariantList{kListaCodigos, q.value(0)};
    } else {
        // The other table gets the plain form, which reads the column and lets the distinct drop
        // the repeats.
        QSqlQuery q = EjecutarLectura(c, QStringLiteral("select distinct ") + campo_cod + QStringLiteral(" as altcode\nfrom ") + tabla
                                             + QStringLiteral("\nwhere ") + campo_cod + QStringLiteral(" <> ''\norder by ") + campo_cod);
        while (Siguiente(q))
            filas << QVariantList{kListaCodigos, q.value(0)};
    }
    {
        QSqlQuery q = EjecutarLectura(c, QStringLiteral("select distinct code, name\nfrom zones\norder by name"));
        while (Siguiente(q))
            filas << QVariantList{kListaZonas, q.value(0), q.value(1)};
    }
    {
        QSqlQuery q = EjecutarLectura(c, QStringLiteral("select code, name\nfrom states\norder by name"));
        // Only the name is passed on, because the province filter compares with the name and not
        // with the code.
        while (Siguiente(q))
            filas << QVariantList{kListaProvincias, q.value(1)};
    }
    return filas;
}

}  // namespace

// The controls must exist before the style and the translation are applied to them. Nothing is
// read from the database here, since tipo is not yet used; that waits for Preparar.
TFormBuscar::TFormBuscar(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormBuscar"));
    setWindowTitle(QStringLiteral("Buscar"));
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

TFormBuscar::~TFormBuscar()
{
    // Closing never waits for a search or a list still being read: their
    // threads end, and close their connections, on their own.
    delete consulta_;
    delete listas_;
}

// Builds the widgets and connects them. The change handlers do nothing until Preparar has set
// preparado_, because the table and column names are still empty.
void TFormBuscar::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    auto* campos = new QFormLayout;
    nombre = new QLineEdit(this);
    nombre->setObjectName(QStringLiteral("nombre"));
    tels = new QLineEdit(this);
    tels->setObjectName(QStringLiteral("tels"));
    filtro_codigo = new QComboBox(this);
    filtro_codigo->setObjectName(QStringLiteral("filtro_codigo"));
    filtro_zona = new QComboBox(this);
    filtro_zona->setObjectName(QStringLiteral("filtro_zona"));
    filtro_provincia = new QComboBox(this);
    filtro_provincia->setObjectName(QStringLiteral("filtro_provincia"));
    campos->addRow(QStringLiteral("Buscar nombre"), nombre);
    campos->addRow(QStringLiteral("Buscar teléfono"), tels);
    campos->addRow(QStringLiteral("Código alt."), filtro_codigo);
    campos->addRow(QStringLiteral("Zona"), filtro_zona);
    campos->addRow(QStringLiteral("Provincia"), filtro_provincia);
    raiz->addLayout(campos);
    Check_bajas = new QCheckBox(QStringLiteral("Incluir dados de baja"), this);
    Check_bajas->setObjectName(QStringLiteral("Check_bajas"));
    raiz->addWidget(Check_bajas);

    auto* grupo = new QGroupBox(QStringLiteral("Buscar por asignación"), this);
    auto* g = new QHBoxLayout(grupo);
    punto = new QLineEdit(grupo);
    punto->setObjectName(QStringLiteral("punto"));
    Lector = new QLineEdit(grupo);
    Lector->setObjectName(QStringLiteral("Lector"));
    asign_actual = new QRadioButton(QStringLiteral("Actual"), grupo);
    asign_actual->setObjectName(QStringLiteral("asign_actual"));
    asign_actual->setChecked(true);
    asign_hco = new QRadioButton(QStringLiteral("En algún momento"), grupo);
    asign_hco->setObjectName(QStringLiteral("asign_hco"));
    g->addWidget(new QLabel(QStringLiteral("Punto"), grupo));
    g->addWidget(punto);
    g->addWidget(new QLabel(QStringLiteral("Lector"), grupo));
    g->addWidget(Lector);
    g->addWidget(asign_actual);
    g->addWidget(asign_hco);
    raiz->addWidget(grupo);

    grid = new QTableWidget(0, 2, this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setHorizontalHeaderLabels({QString(), QStringLiteral("Nombre")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 24);
    grid->setShowGrid(false);
    grid->setStyleSheet(QStringLiteral("QTableWidget { background: white; color: black; }"
                                       "QTableWidget::item { border-top: 1px solid silver; }"
                                       "QTableWidget::item:selected { background: palette(highlight); color: white; }"));
    raiz->addWidget(grid, 1);
    label_mas = new QLabel(QStringLiteral("Se muestran los %1 primeros por nombre: escriba más para acotar la búsqueda.").arg(kLimite), this);
    label_mas->setObjectName(QStringLiteral("label_mas"));
    label_mas->setWordWrap(true);
    label_mas->hide();
    raiz->addWidget(label_mas);
    // Deleted first by the destructor: no answer comes to a dialog half gone.
    consulta_ = new TConsultaEnHilo(db_);
    // Kept apart from consulta_ because programar drops the search in course at each edit; sharing
    // one object would drop the lists with it.
    listas_ = new TConsultaEnHilo(db_);
    pausa_ = new QTimer(this);
    // Single shot, so each start puts off the same timeout and one pause asks one search.
    pausa_->setSingleShot(true);
    connect(pausa_, &QTimer::timeout, this, [this] { pedirBusqueda(); });

    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    BSeleccionar = BotonBuscar(this, "BSeleccionar", QStringLiteral("Seleccionar"));
    BCancelar = BotonBuscar(this, "BCancelar", QStringLiteral("Cancelar"));
    pie->addWidget(BSeleccionar);
    pie->addWidget(BCancelar);
    raiz->addLayout(pie);

    // A choice searches at once; typed text once the typing pauses.
    const auto buscarDeNuevo = [this] {
        if (!cargando_ && preparado_)
            programar(0);
    };
    const auto buscarAlPausar = [this] {
        if (!cargando_ && preparado_)
            programar(kPausaBuscarMs);
    };
    connect(nombre, &QLineEdit::textChanged, this, buscarAlPausar);
    connect(tels, &QLineEdit::textChanged, this, buscarAlPausar);
    connect(filtro_codigo, &QComboBox::currentIndexChanged, this, buscarDeNuevo);
    connect(filtro_zona, &QComboBox::currentIndexChanged, this, buscarDeNuevo);
    connect(filtro_provincia, &QComboBox::currentIndexChanged, this, buscarDeNuevo);
    connect(Check_bajas, &QCheckBox::toggled, this, buscarDeNuevo);
    // A point or a reader, never both: typing in one empties the other.
    connect(punto, &QLineEdit::textChanged, this, [this, buscarAlPausar] {
        if (!punto->text().isEmpty() && !Lector->text().isEmpty()) {
            // Without the blocker, clearing the other field would run its handler as well; this
            // way the edit schedules its search once, below.
            const QSignalBlocker b(Lector);
            Lector->clear();
        }
        buscarAlPausar();
    });
    connect(Lector, &QLineEdit::textChanged, this, [this, buscarAlPausar] {
        if (!Lector->text().isEmpty() && !punto->text().isEmpty()) {
            const QSignalBlocker b(punto);
            punto->clear();
        }
        buscarAlPausar();
    });
    // Exclusive buttons of one group: exactly one stays chosen.
    connect(asign_actual, &QRadioButton::toggled, this, [buscarDeNuevo](bool marcado) {
        // A change of choice toggles both buttons, one off and one on. Reacting only to the one
        // switched on asks one search per change.
        if (marcado)
            buscarDeNuevo();
    });
    connect(asign_hco, &QRadioButton::toggled, this, [buscarDeNuevo](bool marcado) {
        if (marcado)
            buscarDeNuevo();
    });
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { Seleccionar(); });
    connect(BSeleccionar, &QPushButton::clicked, this, [this] { Seleccionar(); });
    connect(BCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

// Clients and workers keep separate window positions and options in the ini file.
QString TFormBuscar::seccion() const
{
    return tipo == 2 ? QStringLiteral("buscar_op") : QStringLiteral("buscar_cli");
}

bool TFormBuscar::Preparar()
{
    // Later shows keep the lists, the choices and the results of the first one; a change of tipo
    // after it has no effect on the table searched.
    if (preparado_)
        return true;
    if (tipo != 1 && tipo != 2) {
        AlertaProgramacion(QStringLiteral("Error en TFormBuscar.FormShow:\rTipo no contemplado."));
        // The rejection waits for the event loop because this can run inside showEvent, before the
        // show has finished. preparado_ stays false, so closing saves no options.
        QTimer::singleShot(0, this, [this] { reject(); });
        return false;
    }
    const bool clientes = tipo == 1;
    tabla = clientes ? QStringLiteral("clients") : QStringLiteral("workers");
    campo_id = QStringLiteral("code");
    campo_nom = QStringLiteral("name");
    campo_cod = QStringLiteral("altcode");
    campo_zona = QStringLiteral("zone");
    campo_prov = QStringLiteral("state");
    campo_assign = clientes ? QStringLiteral("client") : QStringLiteral("worker");
    setWindowTitle(QStringLiteral("Buscar") + QLatin1Char(' ')
                   + (clientes ? QStringLiteral("cliente") : QStringLiteral("operario")));
    // The label of the code filter takes the name the configuration gives that field for clients
    // or for workers.
    if (auto* campos = findChild<QFormLayout*>()) {
        if (auto* etiqueta = qobject_cast<QLabel*>(campos->labelForField(filtro_codigo)))
            etiqueta->setText(PrimeraMayusculaBuscar(clientes ? Configuracion().Edit_codigo_cli : Configuracion().Edit_codigo_op));
    }
    Check_bajas->setEnabled(true);
    filtro_zona->setEnabled(true);

    // Restoring the options and filling the combos raises change signals; they must not ask
    // searches of their own, as one is scheduled at the end.
    cargando_ = true;
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, seccion(), QSize(420, 520));
    Check_bajas->setChecked(ini.leerBool(seccion(), QStringLiteral("Check_bajas"), false));
    // The one stored flag covers both buttons: if it is false or absent, the current assignment is
    // chosen.
    if (ini.leerBool(seccion(), QStringLiteral("asign_hco"), false))
        asign_hco->setChecked(true);
    else
        asign_actual->setChecked(true);
    filtro_codigo->clear();
    // The first entry of each combo carries no data and means no filter; pedirBusqueda relies on
    // it being at index 0.
    filtro_codigo->addItem(QStringLiteral("(Todos)"));
    filtro_zona->clear();
    filtro_zona->addItem(QStringLiteral("(Todas)"));
    filtro_provincia->clear();
    filtro_provincia->addItem(QStringLiteral("(Todas)"));
    cargando_ = false;
    preparado_ = true;
    // The dialog shows first; the lists and the records come from their threads.
    pedirListas();
    programar(0);
    return true;
}

void TFormBuscar::pedirListas()
{
    listasPendientes_ = true;
    // The values are captured as copies, so the reading thread never touches the dialog's members.
    listas_->pedir([t = tipo, tabla = tabla, cod = campo_cod](QSqlDatabase c) { return LeerListasBuscar(c, t, tabla, cod); },
                   [this](const TConsultaEnHilo::Filas& filas, const QString& error) {
                       // Cleared before the error is looked at, so a failed read does not leave
                       // the lists marked as pending. After a failure the combos keep just their
                       // first entry and the search still works.
                       listasPendientes_ = false;
                       if (!error.isEmpty()) {
                           AlertaProgramacion(QStringLiteral("Error en TFormBuscar.FormShow:\r") + error, listas_->fallo());
                           return;
                       }
                       ponerListas(filas);
                   });
}

void TFormBuscar::ponerListas(const QList<QVariantList>& filas)
{
    // Each list still holds only its first entry, chosen: adding after it
    // changes no choice and asks no search.
    const bool antes = cargando_;
    // Keeps the change handlers quiet; the earlier value is put back at the end instead of a fixed
    // false.
    cargando_ = true;
    for (const QVariantList& f : filas) {
        switch (f.value(0).toInt()) {
        case kListaCodigos:
            filtro_codigo->addItem(TextoBD(f.value(1)), TextoBD(f.value(1)));
            break;
        case kListaZonas:
            // The zone shows its name but carries its code, which is what the search compares; the
            // other two lists carry the same text they show.
            filtro_zona->addItem(TextoBD(f.value(2)), f.value(1).toInt());
            break;
        case kListaProvincias:
            filtro_provincia->addItem(TextoBD(f.value(1)), TextoBD(f.value(1)));
            break;
        default:
            break;
        }
    }
    cargando_ = antes;
}

void TFormBuscar::programar(int pausaMs)
{
    // The search in course answers for fields that have changed since, so it is given up before
    // the timer restarts. Typing "abc" with under 250 ms between keys asks one search, 250 ms
    // after the c.
    consulta_->olvidar();
    pausa_->start(pausaMs);
}

// A search counts as pending from the edit that schedules it, not just from the moment it is
// asked.
bool TFormBuscar::BusquedaPendiente() const { return pausa_->isActive() || consulta_->pendiente(); }

void TFormBuscar::pedirBusqueda()
{
    // Takes a full copy of the fields, so edits made while the search runs cannot alter it. A
    // filter left at its first entry stays a null QVariant and adds no condition.
    CriteriosBusqueda k;
    k.tipo = tipo;
    k.tabla = tabla;
    k.campo_id = campo_id;
    k.campo_nom = campo_nom;
    k.campo_cod = campo_cod;
    k.campo_zona = campo_zona;
    k.campo_prov = campo_prov;
    k.bajas = Check_bajas->isChecked();
    if (filtro_codigo->currentIndex() > 0)
        k.codigo = filtro_codigo->currentData().toString();
    if (filtro_zona->currentIndex() > 0)
        k.zona = filtro_zona->currentData().toInt();
    if (filtro_provincia->currentIndex() > 0)
        k.provincia = filtro_provincia->currentData().toString();
    k.nombre = nombre->text().trimmed();
    k.telefono = tels->text().trimmed();
    // By assignment: the reader wins when both are filled.
    k.porLector = !Lector->text().trimmed().isEmpty();
    k.numero = k.porLector ? Lector->text().trimmed() : punto->text().trimmed();
    k.actual = asign_actual->isChecked();
    consulta_->pedir([k](QSqlDatabase c) { return BuscarRegistros(c, k); },
                     [this](const TConsultaEnHilo::Filas& filas, const QString& error) {
                         // Stays empty on an error, so the grid is cleared instead of showing
                         // records that do not match the fields.
                         std::vector<Registro> nuevos;
                         if (!error.isEmpty()) {
                             AlertaProgramacion(QStringLiteral("Error en FiltrarRegistros:\r") + error, consulta_->fallo());
                         } else {
                             for (const QVariantList& f : filas) {
                                 // The statement asks for one row more than kLimite; that row is
                                 // not shown, it just makes filas.size() exceed the limit and the
                                 // notice appear.
                                 if (static_cast<int>(nuevos.size()) >= kLimite)
                                     break;
                                 Registro r;
                                 r.id = f.value(0).toInt();
                                 r.nombre = TextoBD(f.value(1));
                                 r.codigo = TextoBD(f.value(2));
                                 r.baja = BooleanoBD(f.value(3));
                                 // Gives the index IconoBuscar expects: an active client 0, a
                                 // disabled client 1, an active worker 2, a disabled worker 3.
                                 r.icono = (tipo == 1 ? 0 : 2) + (r.baja ? 1 : 0);
                                 nuevos.push_back(r);
                             }
                         }
                         mostrar(std::move(nuevos), error.isEmpty() && filas.size() > kLimite);
                         // Runs after mostrar, so whoever waits finds the new records in place. If
                         // another edit scheduled a new search meanwhile, the loop goes on until
                         // that one answers.
                         if (espera_ && !BusquedaPendiente())
                             espera_->quit();
                     });
}

void TFormBuscar::completar()
{
    // Before Preparar there is nothing to wait for. A call made while another one waits returns at
    // once with the records held so far, so loops never nest.
    if (!preparado_ || espera_)
        return;
    // Somebody needs the result now, so the rest of the typing pause is skipped.
    if (pausa_->isActive())
        FiltrarRegistros();
    if (!BusquedaPendiente())
        return;
    // The answer comes through the loop; the window paints and takes keys
    // meanwhile (what they change is searched again and waited for too).
    QEventLoop bucle;
    // Points to a local loop: the search's answer and done use it to end the wait, and it must be
    // null again before this method returns.
    espera_ = &bucle;
    bucle.exec();
    espera_ = nullptr;
}

// The call can run a nested event loop, so the dialog may change or close during it. The reference
// is to the live vector, which the next answer replaces; copy what must outlast it.
const std::vector<TFormBuscar::Registro>& TFormBuscar::Resultados() const
{
    // Asking for the records is waiting for them.
    const_cast<TFormBuscar*>(this)->completar();
    return resultados_;
}

void TFormBuscar::FiltrarRegistros()
{
    if (!preparado_)
        return;
    // Otherwise the timer would run out later and ask the same search again.
    pausa_->stop();
    pedirBusqueda();
}

void TFormBuscar::mostrar(std::vector<Registro> registros, bool hayMas)
{
    resultados_ = std::move(registros);
    label_mas->setVisible(hayMas);
    grid->setRowCount(static_cast<int>(resultados_.size()));
    // Grid row i must stay the record i of resultados_, since id() goes from the row to the vector
    // by position; sorting the grid on its own would break this.
    for (int i = 0; i < static_cast<int>(resultados_.size()); ++i) {
        const Registro& r = resultados_[static_cast<size_t>(i)];
        auto* imagen = new QTableWidgetItem(IconoBuscar(r.icono), QString());
        imagen->setData(Qt::UserRole, r.icono);
        grid->setItem(i, 0, imagen);
        auto* texto = new QTableWidgetItem(r.nombre);
        texto->setData(Qt::UserRole, r.id);
        grid->setItem(i, 1, texto);
    }
    // The first record is chosen at once, so Enter can accept it without touching the grid.
    if (!resultados_.empty())
        grid->setCurrentCell(0, 1);
}

// Waits for a pending search, then returns the code of the chosen row. Zero means no row is
// chosen; it cannot be a record, since the search keeps only codes above 0.
int TFormBuscar::id() const
{
    const_cast<TFormBuscar*>(this)->completar();
    const int fila = grid->currentRow();
    if (fila < 0 || fila >= static_cast<int>(resultados_.size()))
        return 0;
    return resultados_[static_cast<size_t>(fila)].id;
}

void TFormBuscar::Seleccionar()
{
    if (espera_)
        return;   // a choice already waits for its search
    // What was typed just before counts.
    const int cierres = cierres_;
    // The user can cancel while this waits. done then raises cierres_, so a count of 0 before and
    // 1 after tells that the dialog has closed and accept must not run on it.
    completar();
    if (cierres_ != cierres || resultados_.empty())
        return;   // closed meanwhile, or nothing to choose: the dialog stays open
    accept();
}

void TFormBuscar::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Runs at every show, but does its work only until it has succeeded once.
    Preparar();
}

void TFormBuscar::keyPressEvent(QKeyEvent* evento)
{
    // Enter in a field chooses the current row after any pending search has answered. Other keys,
    // Escape among them, keep the usual QDialog behaviour.
    if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
        Seleccionar();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void TFormBuscar::guardarOpciones()
{
    // Without Preparar the controls still hold their initial values, and saving them would
    // overwrite the stored options.
    if (!preparado_)
        return;
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, seccion(), true);
    ini.escribirBool(seccion(), QStringLiteral("asign_hco"), asign_hco->isChecked());
    ini.escribirBool(seccion(), QStringLiteral("Check_bajas"), Check_bajas->isChecked());
    ini.guardar();
}

void TFormBuscar::done(int r)
{
    // Accepting and rejecting both end here. The count goes up first so that a waiting Seleccionar
    // sees the closing; quit only marks the loop to end, and the wait resumes after this method
    // returns. The options are saved before QDialog::done hides the window.
    ++cierres_;
    if (espera_)
        espera_->quit();
    guardarOpciones();
    QDialog::done(r);
}
