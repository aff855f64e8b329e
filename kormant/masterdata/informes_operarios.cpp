/*
 * Builds and previews two printed reports on guards: the list or single card tuned in an options
 * dialog, and the services contracted to one guard. For the first, the dialog keeps its sort and
 * grouping clauses in step with its widgets, OpcionesDesdeDialogo copies the choices into a plain
 * struct, SqlListadoOperarios turns that into a statement and Tqr_operarios into a report
 * description for the engine to preview. Both report builders first read all their rows into a
 * shared list of text lines, and the report's callbacks then answer from that list, not from the
 * database. The dialog's choices live in the program's ini file between uses, read in the
 * constructor and written in done().
 */
#include "kormant/masterdata/informes_operarios.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/contratos.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <memory>

namespace {

// Also the object name of the dialog. Changing it loses the settings users have stored under this
// section.
const QString kInfopSeccion = QStringLiteral("formimprimir_operarios");
// Indexed by the position in the ordenar box, so both must keep the same order. Entries 3 and 4
// start with the column that reglaGrupo groups by, which keeps the rows of one group together.
const char* const kInfopOrden[] = {"code", "name", "created, name", "zonename, name", "altcode, name"};

}  // namespace

// Creates the widgets, restores their stored state and only then connects the signals, so
// restoring fires none of the rules; they are run once by hand instead.
Tformimprimir_operarios::Tformimprimir_operarios(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formimprimir_operarios"));
    setWindowTitle(QStringLiteral("Informes de los operarios"));
    auto* raiz = new QVBoxLayout(this);
    auto* tipo = new QGroupBox(QStringLiteral(" Tipo de listado"), this);
    auto* lt = new QVBoxLayout(tipo);
    tipo_listado_0 = new QRadioButton(QStringLiteral("Listado de operarios"), tipo);
    tipo_listado_1 = new QRadioButton(QStringLiteral("Ficha del operario seleccionado"), tipo);
    tipo_listado_0->setObjectName(QStringLiteral("tipo_listado_0"));
    tipo_listado_1->setObjectName(QStringLiteral("tipo_listado_1"));
    lt->addWidget(tipo_listado_0);
    lt->addWidget(tipo_listado_1);
    raiz->addWidget(tipo);
    // The object name given here is also the ini key of the box, with ".Checked" added, both here
    // and in done(). Renaming a box drops its stored tick.
    const auto casilla = [this, raiz](const char* nombre, const QString& texto) {
        auto* c = new QCheckBox(texto, this);
        c->setObjectName(QString::fromLatin1(nombre));
        raiz->addWidget(c);
        return c;
    };
    Check_salto = casilla("Check_salto", QStringLiteral("Salto de página"));
    check_bajas = casilla("check_bajas", QStringLiteral("Mostrar operarios de baja"));
    Check_observaciones = casilla("Check_observaciones", QStringLiteral("Ver las observaciones del operario"));
    check_asignaciones = casilla("check_asignaciones", QStringLiteral("Mostrar asignaciones"));
    check_turnos = casilla("check_turnos", QStringLiteral("Mostrar turnos"));
    auto* fila = new QHBoxLayout;
    etiquetaOrden = new QLabel(QStringLiteral("Ordenado por"), this);
    ordenar = new QComboBox(this);
    ordenar->setObjectName(QStringLiteral("ordenar"));
    // Positions matter: they index kInfopOrden, they are what the ini file stores, and 3 (zone)
    // and 4 (alternative code) are the ones that allow grouping.
    ordenar->addItems({QStringLiteral("Código"), QStringLiteral("Nombre"), QStringLiteral("Fecha creación"), QStringLiteral("Zona"),
                       Configuracion().Edit_codigo_op});
    check_agrupar = new QCheckBox(QStringLiteral("Agrupar"), this);
    check_agrupar->setObjectName(QStringLiteral("check_agrupar"));
    fila->addWidget(etiquetaOrden);
    fila->addWidget(ordenar, 1);
    fila->addWidget(check_agrupar);
    raiz->addLayout(fila);
    auto* botones = new QHBoxLayout;
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    aceptar->setObjectName(QStringLiteral("BAceptar"));
    cancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addStretch();
    botones->addWidget(aceptar);
    botones->addWidget(cancelar);
    raiz->addLayout(botones);

    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // On first use there is no stored position and the window keeps its default placement.
    if (ini.existeClave(kInfopSeccion, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kInfopSeccion);
    (ini.leerEntero(kInfopSeccion, QStringLiteral("tipo_listado.ItemIndex"), 0) == 1 ? tipo_listado_1 : tipo_listado_0)->setChecked(true);
    for (QCheckBox* c : {Check_salto, check_bajas, Check_observaciones, check_asignaciones, check_turnos, check_agrupar})
        c->setChecked(ini.leerBool(kInfopSeccion, c->objectName() + QStringLiteral(".Checked"), false));
    // With nothing stored the list is sorted by name (1). A stored value out of range is brought
    // to the nearest valid one: 9 becomes 4 and -1 becomes 0.
    ordenar->setCurrentIndex(qBound(0, ini.leerEntero(kInfopSeccion, QStringLiteral("ordenar.ItemIndex"), 1), 4));
    // In this order, because reglaOrden reads whether ordenar is enabled, which reglaTipo decides.
    reglaTipo();
    reglaOrden();

    // One of the two radio buttons is enough: they exclude each other, so choosing either toggles
    // this one.
    connect(tipo_listado_0, &QRadioButton::toggled, this, [this] {
        reglaTipo();
        reglaOrden();
    });
    connect(ordenar, &QComboBox::currentIndexChanged, this, [this] { reglaOrden(); });
    connect(check_agrupar, &QCheckBox::clicked, this, [this] { reglaGrupo(); });
    connect(aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

Tformimprimir_operarios::~Tformimprimir_operarios() = default;

// Anything but the card counts as the list, so the result is 0 even if neither button is checked.
int Tformimprimir_operarios::TipoListado() const { return tipo_listado_1->isChecked() ? 1 : 0; }

// A disabled box keeps its tick on screen, so going to the card and back to the list restores the
// user's choice, while in between it reads as false.
bool Tformimprimir_operarios::Marcada(const QCheckBox* c) { return c->isEnabled() && c->isChecked(); }

// The card takes no options, so choosing it disables all the list's controls. This does not
// refresh orden and agrup; callers run reglaOrden afterwards for that.
void Tformimprimir_operarios::reglaTipo()
{
    const bool listado = TipoListado() == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Check_salto, check_bajas, Check_observaciones, check_asignaciones, check_turnos,
                                                      ordenar, etiquetaOrden})
        w->setEnabled(listado);
    // Has to follow the loop, since it depends on the state the loop has just given ordenar.
    check_agrupar->setEnabled(ordenar->isEnabled() && (ordenar->currentIndex() == 3 || ordenar->currentIndex() == 4));
}

// Recomputes everything that hangs on the sort choice. The grouping box is enabled or disabled
// first because reglaGrupo, called at the end, reads it through Marcada.
void Tformimprimir_operarios::reglaOrden()
{
    check_agrupar->setEnabled(ordenar->isEnabled() && (ordenar->currentIndex() == 3 || ordenar->currentIndex() == 4));
    const int i = ordenar->currentIndex();
    // Position 3 gives "zonename, name". With nothing selected the index is -1, the clause stays
    // empty and the statement gets no order.
    orden = i >= 0 && i < 5 ? QString::fromLatin1(kInfopOrden[i]) : QString();
    reglaGrupo();
}

void Tformimprimir_operarios::reglaGrupo()
{
    agrup.clear();
    // The box is enabled only for positions 3 and 4, so whatever is not 3 here is 4. The names are
    // result columns of SqlListadoOperarios, from which Tqr_operarios reads the group value.
    if (Marcada(check_agrupar))
        agrup = ordenar->currentIndex() == 3 ? QStringLiteral("zonename") : QStringLiteral("altcode");
}

// Accepting and rejecting both end here, so the position and the choices are stored even when the
// user cancels.
void Tformimprimir_operarios::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kInfopSeccion);
    ini.escribirEntero(kInfopSeccion, QStringLiteral("tipo_listado.ItemIndex"), TipoListado());
    // Stores the bare tick, not Marcada: otherwise closing the dialog with the card chosen would
    // clear the list's options for the next time.
    for (QCheckBox* c : {Check_salto, check_bajas, Check_observaciones, check_asignaciones, check_turnos, check_agrupar})
        ini.escribirBool(kInfopSeccion, c->objectName() + QStringLiteral(".Checked"), c->isChecked());
    ini.escribirEntero(kInfopSeccion, QStringLiteral("ordenar.ItemIndex"), ordenar->currentIndex());
    ini.guardar();
    QDialog::done(r);
}

// Reads the widgets, so the dialog must still exist, though it may be closed. The logo and the
// print date are left for the caller to fill.
OpcionesListadoOperarios OpcionesDesdeDialogo(const Tformimprimir_operarios& f, int operarioActual)
{
    OpcionesListadoOperarios o;
    o.ficha = f.TipoListado() == 1;
    o.operario = operarioActual;
    // The card shows all its sections whatever the boxes say, and has no page breaks, order or
    // groups.
    if (o.ficha) {
        o.observaciones = o.asignaciones = o.turnos = true;
        return o;
    }
    o.salto = Tformimprimir_operarios::Marcada(f.Check_salto);
    o.bajas = Tformimprimir_operarios::Marcada(f.check_bajas);
    o.observaciones = Tformimprimir_operarios::Marcada(f.Check_observaciones);
    o.asignaciones = Tformimprimir_operarios::Marcada(f.check_asignaciones);
    o.turnos = Tformimprimir_operarios::Marcada(f.check_turnos);
    o.orden = f.orden;
    o.agrup = f.agrup;
    // The visible text of the sort choice becomes the label of each group heading, as in "Zona:
    // Norte".
    o.tituloGrupo = f.ordenar->currentText();
    return o;
}

QString SqlListadoOperarios(const OpcionesListadoOperarios& o)
{
    // The left joins keep guards that have no zone or no default service; an inner join would drop
    // them from the list.
    QString sql = QStringLiteral(
        "select w.code, w.name, w.disabled, w.address, w.zip, w.city, w.state,\nw.altcode, w.comments, cast(w.created as date) as created, "
        "w.turns,\nw.zone, z.name as zonename,\ns.name as servicename\nfrom workers w\nleft join zones z on w.zone = z.code\n"
        "left join services s on w.defservice = s.code");
    // Returns before the filter on disabled guards, so the card of a guard who has left can still
    // be printed.
    if (o.ficha)
        return sql + QStringLiteral("\nwhere w.code = ") + QString::number(o.operario);
    if (!o.bajas)
        sql += QStringLiteral("\nwhere w.disabled = 'F'");
    // Column names cannot be bound as parameters, so the clause is added as text; the dialog takes
    // it only from kInfopOrden.
    if (!o.orden.isEmpty())
        sql += QStringLiteral("\norder by ") + o.orden;
    return sql;
}

namespace {

// One printed line of the list.
struct infop_Linea {
    // Texts of the six columns, reached by the report as fields c0 to c5. What each column means
    // depends on the report, and one left empty prints nothing.
    QString c[6];
    bool negrita = false;
    // Start a new page before this line.
    bool salto = false;
    qreal alto = 5;
};

}  // namespace

// Flattens headings, guards and their details into one list of lines, so the layout needs a single
// detail band whose look changes with each line.
TDescripcionInforme Tqr_operarios(QSqlDatabase db, const OpcionesListadoOperarios& o)
{
    // Shared with the callbacks stored in the description, which are called after this function
    // has returned.
    auto L = std::make_shared<QList<infop_Linea>>();
    QSqlQuery q = Ejecutar(db, SqlListadoOperarios(o), {}, false);
    QString grupo;
    bool primero = true;
    // A null date gives an invalid QDate, whose text is empty.
    const auto fecha = [](const QVariant& v) { return v.toDate().toString(QStringLiteral("dd/MM/yy")); };
    while (Siguiente(q)) {
        const int code = q.value(QStringLiteral("code")).toInt();
        // Skipped before the group check, so such a row cannot open a group or use up the
        // first-line case.
        if (code <= 0)
            continue;
        if (!o.agrup.isEmpty()) {
            const QString g = q.value(o.agrup).toString().trimmed();
            // Compares with the previous row only, so it relies on the sort order: Norte, Norte,
            // Sur gives two headings. The test on primero is needed when the first guard has an
            // empty group value, which would equal the initial grupo and print no heading.
            if (primero || g != grupo) {
                infop_Linea cab;
                cab.c[0] = o.tituloGrupo + QStringLiteral(": ") + g;
                cab.negrita = true;
                cab.alto = 7;
                // When grouping, the page break goes on the heading, so a group starts the page
                // together with its title. The first one has none, which avoids an empty opening
                // page.
                cab.salto = o.salto && !primero;
                *L << cab;
                grupo = g;
            }
        }
        infop_Linea l;
        l.c[0] = QString::number(code);
        l.c[1] = q.value(QStringLiteral("name")).toString();
        QStringList dir;
        // Empty parts are left out so that no separator is doubled: a street, no zip and a city
        // give "street - city".
        for (const char* campo : {"address", "zip", "city", "state"})
            if (const QString t = q.value(QString::fromLatin1(campo)).toString().trimmed(); !t.isEmpty())
                dir << t;
        l.c[2] = dir.join(QStringLiteral(" - "));
        l.c[3] = q.value(QStringLiteral("altcode")).toString();
        l.c[4] = q.value(QStringLiteral("zonename")).toString();
        // The last column holds the date of creation, or "Baja" in its place for a disabled guard.
        l.c[5] = q.value(QStringLiteral("disabled")).toString().trimmed() == QLatin1String("T") ? QStringLiteral("Baja") : fecha(q.value(QStringLiteral("created")));
        l.negrita = true;
        // Without groups each guard after the first starts a page; with them the heading has
        // already made the break.
        l.salto = o.salto && o.agrup.isEmpty() && !primero;
        *L << l;
        primero = false;
        if (o.asignaciones) {
            infop_Linea h;
            h.c[1] = QStringLiteral("Asignaciones:");
            *L << h;
            // One query per guard, latest assignment first. The heading above is printed even when
            // there are no rows.
            QSqlQuery a = Ejecutar(db, QStringLiteral("select dtini, reader, button\nfrom assigns\nwhere worker = ?\norder by dtini desc"), {code});
            while (Siguiente(a)) {
                infop_Linea x;
                x.c[1] = QStringLiteral("   ") + fecha(a.value(0));
                x.c[2] = QStringLiteral("Lector: %1    Punto: %2").arg(a.value(1).toLongLong()).arg(a.value(2).toLongLong());
                *L << x;
            }
        }
        if (o.turnos) {
            infop_Linea h;
            h.c[1] = QStringLiteral("Turnos:");
            *L << h;
            QSqlQuery t = Ejecutar(db, QStringLiteral("select dini, turnname\nfrom workerturns\nwhere worker = ?\norder by dini desc"), {code});
            while (Siguiente(t)) {
                infop_Linea x;
                x.c[1] = QStringLiteral("   ") + fecha(t.value(0));
                x.c[2] = t.value(1).toString();
                *L << x;
            }
        }
        if (o.observaciones) {
            if (const QString obs = q.value(QStringLiteral("comments")).toString().trimmed(); !obs.isEmpty()) {
                infop_Linea x;
                // Line breaks in the remark become single spaces, because the line is printed in
                // one row. Leaving c2 and c3 empty is what lets it run on to the right.
                x.c[1] = QStringLiteral("Observaciones: ") + obs.simplified();
                *L << x;
            }
        }
    }

    TDescripcionInforme d;
    d.titulo = QStringLiteral("Listado de operarios");
    d.fechaImpresion = o.fechaImpresion;
    d.bandas << BandaTituloInforme(d.titulo, o.logo);
    const qreal ancho = d.areaImpresion().width();
    const qreal x[6] = {0, 15, 70, 125, 150, 175};
    // The last column takes whatever width remains after 175, so it follows the printable area:
    // 190 would leave it 15.
    const qreal w[6] = {15, 55, 55, 25, 25, ancho - 175};
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    cab.alto = 7;
    const QString titulos[6] = {QStringLiteral("Código"), QStringLiteral("Nombre"), QStringLiteral("Dirección"), Configuracion().Edit_codigo_op,
                                QStringLiteral("Zona"), QStringLiteral("Alta")};
    for (int i = 0; i < 6; ++i)
        cab.etiqueta(QStringLiteral("t%1").arg(i), QRectF(x[i], 1, w[i], 5), titulos[i], FuenteInforme(8, true));
    cab.linea(QRectF(0, 6.5, ancho, 0));
    d.bandas << cab;
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    for (int i = 0; i < 6; ++i)
        det.campo(QStringLiteral("c%1").arg(i), QRectF(x[i], 0, i == 1 ? ancho - x[1] : w[i], 5), QStringLiteral("c%1").arg(i),
                  {}, FuenteInforme(8));
    // Fits the single detail band to the line about to be printed. Height, break, weight and width
    // are set for every line, the ordinary ones included, so no line depends on what an earlier
    // one left.
    det.antesImprimir = [L](TBandaInforme& b, const ContextoBanda& c) {
        const infop_Linea& l = L->at(c.fila);
        b.alto = l.alto;
        b.saltoPagina = l.salto;
        for (TElementoInforme& e : b.elementos) {
            e.fuente.setBold(l.negrita);
            // A name or remark runs on when the columns to its right are empty.
            if (e.nombre == QLatin1String("c1"))
                e.rect.setWidth(l.c[2].isEmpty() && l.c[3].isEmpty() ? 250 : 55);
        }
        return true;
    };
    d.bandas << det;
    d.datos.filas = [L] { return int(L->size()); };
    // The field name carries the column number: "c4" gives 4. Fields of the detail band must
    // therefore be called c followed by 0 to 5.
    d.datos.valor = [L](int f, const QString& campo) -> QVariant { return L->at(f).c[campo.mid(1).toInt()]; };
    return d;
}

void ImprimirOperarios(QWidget* propietario, QSqlDatabase db, int operarioActual)
{
    Tformimprimir_operarios f(propietario);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    OpcionesListadoOperarios o = OpcionesDesdeDialogo(f, operarioActual);
    // The card needs a guard; with none selected nothing is printed.
    if (o.ficha && operarioActual <= 0)
        return;
    o.logo = LogoInformes();
    try {
        // The description is built with its rows already read, so a database error reaches the
        // alert below before any preview opens.
        TMotorInforme motor(Tqr_operarios(db, o));
        MostrarVistaPreviaModal(motor, propietario);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormOperarios.Informes:\r") + QString::fromUtf8(e.what()));
    }
}

// Makes one printed line for each contract line of the guard, those whose contract ends latest
// first. It reuses infop_Linea with its own column meanings and leaves weight, break and height at
// their defaults.
TDescripcionInforme Tqr_asignaciones_servicios_operario(QSqlDatabase db, int operario, const QString& nombreOperario,
                                                        const LogoConfiguracion& logo, const QDateTime& fechaImpresion)
{
    auto L = std::make_shared<QList<infop_Linea>>();
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select d.contract, d.service, d.servicename,\n"
                                          "d.duration, d.times, d.pernum, d.period, d.totduration,\n"
                                          "c.clientname, c.extcode, c.dini, c.dend, c.active, c.expired\n"
                                          "from contrdet d join contracts c on d.contract = c.code\n"
                                          "where d.worker = ?\n"
                                          "order by c.dend desc, c.dini desc, d.servicename, c.clientname"),
                           {operario});
    const auto fecha = [](const QVariant& v) { return v.toDate().toString(QStringLiteral("dd/MM/yy")); };
    while (Siguiente(q)) {
        infop_Linea l;
        l.c[0] = q.value(QStringLiteral("servicename")).toString();
        l.c[1] = q.value(QStringLiteral("clientname")).toString();
        l.c[2] = q.value(QStringLiteral("contract")).toString();
        // Prints as "01/03/24 > 28/02/25"; a contract without an end date leaves nothing after the
        // sign.
        l.c[3] = fecha(q.value(QStringLiteral("dini"))) + QStringLiteral(" > ") + fecha(q.value(QStringLiteral("dend")));
        // Dividing by 24 turns hours into a fraction of a day, the value handed to formato_hhmm:
        // 1.5 becomes 0.0625.
        l.c[4] = formato_hhmm(q.value(QStringLiteral("totduration")).toDouble() / 24.0);
        // With times 2 and pernum 1 the text is "2 veces cada 1" followed by the name of the
        // period.
        l.c[5] = q.value(QStringLiteral("times")).toString() + QStringLiteral(" veces cada ") + q.value(QStringLiteral("pernum")).toString()
                 + QLatin1Char(' ') + NombrePeriodo(q.value(QStringLiteral("period")).toInt());
        *L << l;
    }

    TDescripcionInforme d;
    d.titulo = QStringLiteral("Servicios asignados al operario");
    d.fechaImpresion = fechaImpresion;
    d.bandas << BandaTituloInforme(d.titulo, logo);
    const qreal ancho = d.areaImpresion().width();
    const qreal x[6] = {0, 45, 90, 110, 145, 165};
    const qreal w[6] = {45, 45, 20, 35, 20, ancho - 165};
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    // Taller than the list's header, as it holds the guard's name above the titles: name from 1 to
    // 7, titles from 8 to 13, rule at 13.5.
    cab.alto = 14;
    cab.etiqueta(QStringLiteral("operario"), QRectF(0, 1, ancho, 6), nombreOperario, FuenteInforme(10, true));
    const QString titulos[6] = {QStringLiteral("Servicio"), QStringLiteral("Cliente"), QStringLiteral("Contrato"),
                                QStringLiteral("Validez"), QStringLiteral("Tiempo"), QStringLiteral("Periodicidad")};
    for (int i = 0; i < 6; ++i)
        cab.etiqueta(QStringLiteral("t%1").arg(i), QRectF(x[i], 8, w[i], 5), titulos[i], FuenteInforme(8, true));
    cab.linea(QRectF(0, 13.5, ancho, 0));
    d.bandas << cab;
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    for (int i = 0; i < 6; ++i)
        det.campo(QStringLiteral("c%1").arg(i), QRectF(x[i], 0, w[i], 5), QStringLiteral("c%1").arg(i), {}, FuenteInforme(8));
    d.bandas << det;
    TBandaInforme resumen;
    resumen.tipo = TipoBanda::Resumen;
    resumen.alto = 8;
    resumen.linea(QRectF(0, 1, ancho, 0));
    // The text is fixed here, so the rows must have been read already. It counts contract lines,
    // not contracts: two services in one contract add 2, and no rows print 0.
    resumen.etiqueta(QStringLiteral("total"), QRectF(0, 2, ancho, 5),
                     QStringLiteral("Total: %1 servicios asignados").arg(L->size()), FuenteInforme(8, true));
    d.bandas << resumen;
    d.datos.filas = [L] { return int(L->size()); };
    d.datos.valor = [L](int f, const QString& campo) -> QVariant { return L->at(f).c[campo.mid(1).toInt()]; };
    return d;
}

void ImprimirServiciosAsignadosOperario(QWidget* propietario, QSqlDatabase db, int operario)
{
    // Codes start at 1, so a card without a saved guard prints nothing.
    if (operario <= 0)
        return;
    try {
        // The name is read apart from the services, so the heading can show it even when the guard
        // has none assigned.
        const QString nombre = ValorUnico(db, QStringLiteral("select name from workers where code = ?"), {operario}).toString();
        TMotorInforme motor(Tqr_asignaciones_servicios_operario(db, operario, nombre, LogoInformes()));
        MostrarVistaPreviaModal(motor, propietario);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en Tqr_asignaciones_servicios_operario:\r") + QString::fromUtf8(e.what()));
    }
}
