/*
 * Prints the clients as a list, as the card of one client or as sheets of labels.
 * ImprimirClientes() runs the options dialog, copies its choices into OpcionesListadoClientes and
 * shows the same dialog again as a progress window while the data is read on another thread. The
 * work is split in two: the Leer functions query the database and touch no window, and the
 * Descripcion functions turn what was read into report bands for the preview. Cancelling sets a
 * flag in the dialog; the reading asks at each client whether to go on and otherwise throws
 * LecturaCancelada. Two small help dialogs complete it.
 */
#include "kormant/masterdata/imprimir_clientes.h"

#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/lectura_en_hilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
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

const QString kSeccionImpCli = QStringLiteral("formimprimir_clientes");
// Indexed by the position in the "Ordenado por" box, whose items must keep this order. Entries 3
// and 4 sort by the grouping column first, which the group headings rely on: index 3 gives
// "zonename, name", so the clients of a zone come together.
const char* const kOrdenImpCli[] = {"code", "name", "created, name", "zonename, name", "altcode, name"};

// One printed line of the client list: its kind and its columns.
enum class TipoLineaImpCli { Grupo, Cliente, Titulo, Cabecera, Asignacion, Contacto, Contrato, Observaciones, Pie };
// What c holds depends on tipo: a client line uses all eight columns, a contract line five, and a
// group, title or assignment line just the first.
struct LineaImpCli {
    TipoLineaImpCli tipo = TipoLineaImpCli::Cliente;
    QString c[8];
    bool baja = false;
    // Height of the printed line. Contacts with a mobile number raise it to 8, group headings to
    // 7, and the closing gap lowers it to 2.
    qreal alto = 4.5;
};

QString PrimeraMayusculaImpCli(const QString& t) { return t.isEmpty() ? t : t.left(1).toUpper() + t.mid(1); }

}  // namespace

// Builds the options, then restores the last choices from the ini file, applies the rules once and
// connects the signals after that, so restoring does not run Reglas() for every widget.
Tformimprimir_clientes::Tformimprimir_clientes(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formimprimir_clientes"));
    setWindowTitle(QStringLiteral("Informes de los clientes"));
    auto* raiz = new QVBoxLayout(this);
    auto* tipo = new QGroupBox(QStringLiteral(" Tipo de listado"), this);
    auto* lt = new QVBoxLayout(tipo);
    tipo_listado_0 = new QRadioButton(QStringLiteral("Listado de clientes"), tipo);
    tipo_listado_1 = new QRadioButton(QStringLiteral("Ficha del cliente seleccionado"), tipo);
    tipo_listado_2 = new QRadioButton(QStringLiteral("Etiquetas de clientes"), tipo);
    int n = 0;
    for (QRadioButton* r : {tipo_listado_0, tipo_listado_1, tipo_listado_2}) {
        r->setObjectName(QStringLiteral("tipo_listado_%1").arg(n++));
        lt->addWidget(r);
    }
    raiz->addWidget(tipo);
    // The object name is also the ini key, as in "check_bajas.Checked", so changing it would lose
    // the stored choice.
    const auto casilla = [this, raiz](const char* nombre, const QString& texto) {
        auto* c = new QCheckBox(texto, this);
        c->setObjectName(QString::fromLatin1(nombre));
        raiz->addWidget(c);
        return c;
    };
    check_bajas = casilla("check_bajas", QStringLiteral("Mostrar clientes de baja"));
    Check_observaciones = casilla("Check_observaciones", QStringLiteral("Ver las observaciones del cliente"));
    Check_salto = casilla("Check_salto", QStringLiteral("Salto de página"));
    check_asignaciones = casilla("check_asignaciones", QStringLiteral("Mostrar asignaciones"));
    check_contactos = casilla("check_contactos", QStringLiteral("Mostrar contactos"));
    check_contratos = casilla("check_contratos", QStringLiteral("Mostrar contratos"));
    auto* fila = new QHBoxLayout;
    etiquetaOrden = new QLabel(QStringLiteral("Ordenado por"), this);
    ordenar = new QComboBox(this);
    ordenar->setObjectName(QStringLiteral("ordenar"));
    ordenar->addItems({QStringLiteral("Código"), QStringLiteral("Nombre"), QStringLiteral("Fecha creación"), QStringLiteral("Zona"),
                       Configuracion().Edit_codigo_cli});
    check_agrupar = new QCheckBox(QStringLiteral("Agrupar"), this);
    check_agrupar->setObjectName(QStringLiteral("check_agrupar"));
    fila->addWidget(etiquetaOrden);
    fila->addWidget(ordenar, 1);
    fila->addWidget(check_agrupar);
    raiz->addLayout(fila);
    check_etiq_poblacion = casilla("check_etiq_poblacion", QStringLiteral("Sólo clientes con dirección"));
    textoEtiquetas = new QLabel(QStringLiteral("Impresión de etiquetas con formato fijo:\r\n       Tamaño A4\r\n       8 filas x 3 columnas\r\n"
                                               "       Sin margenes"),
                                this);
    raiz->addWidget(textoEtiquetas);
    progreso = new QProgressBar(this);
    progreso->setObjectName(QStringLiteral("progreso"));
    progreso->hide();
    raiz->addWidget(progreso);
    Label_progreso = new QLabel(this);
    Label_progreso->setObjectName(QStringLiteral("Label_progreso"));
    Label_progreso->hide();
    raiz->addWidget(Label_progreso);
    auto* botones = new QHBoxLayout;
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    aceptar->setObjectName(QStringLiteral("BAceptar"));
    cancelar->setObjectName(QStringLiteral("BCancelar"));
    BAceptar = aceptar;
    BCancelar = cancelar;
    botones->addStretch();
    botones->addWidget(aceptar);
    botones->addWidget(cancelar);
    raiz->addLayout(botones);

    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    if (ini.existeClave(kSeccionImpCli, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionImpCli);
    // A stored value outside the range is brought to its nearest end: 7 becomes 2 and -1 becomes
    // 0.
    const int t = qBound(0, ini.leerEntero(kSeccionImpCli, QStringLiteral("tipo_listado.ItemIndex"), 0), 2);
    (t == 2 ? tipo_listado_2 : t == 1 ? tipo_listado_1 : tipo_listado_0)->setChecked(true);
    for (QCheckBox* c : {check_bajas, Check_observaciones, Check_salto, check_asignaciones, check_contactos, check_contratos, check_agrupar,
                         check_etiq_poblacion})
        c->setChecked(ini.leerBool(kSeccionImpCli, c->objectName() + QStringLiteral(".Checked"), false));
    ordenar->setCurrentIndex(qBound(0, ini.leerEntero(kSeccionImpCli, QStringLiteral("ordenar.ItemIndex"), 1), 4));
    // Called by hand because no signal is connected yet; it sets which options are enabled, and
    // also orden and agrup.
    Reglas();
    for (QRadioButton* r : {tipo_listado_0, tipo_listado_1, tipo_listado_2})
        connect(r, &QRadioButton::toggled, this, [this] { Reglas(); });
    connect(ordenar, &QComboBox::currentIndexChanged, this, [this] { Reglas(); });
    connect(check_agrupar, &QCheckBox::clicked, this, [this] { Reglas(); });
    connect(aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

Tformimprimir_clientes::~Tformimprimir_clientes() = default;

int Tformimprimir_clientes::TipoListado() const { return tipo_listado_2->isChecked() ? 2 : tipo_listado_1->isChecked() ? 1 : 0; }

// A disabled box counts as off but keeps its tick, so the tick comes back when the user returns to
// a type that allows it.
bool Tformimprimir_clientes::Marcada(const QCheckBox* c) { return c->isEnabled() && c->isChecked(); }

// Brings the enabled options, orden and agrup into line with the chosen type and order. It must
// run after a change to them, as OpcionesDesdeDialogo() copies orden and agrup as they stand.
void Tformimprimir_clientes::Reglas()
{
    const int t = TipoListado();
    const bool listado = t == 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Check_observaciones, Check_salto, check_asignaciones, check_contactos, check_contratos,
                                                      ordenar, etiquetaOrden})
        w->setEnabled(listado);
    check_bajas->setEnabled(t != 1);
    check_etiq_poblacion->setEnabled(t == 2);
    textoEtiquetas->setVisible(t == 2);
    // Grouping needs rows sorted by the group column first, as positions 3 (zone) and 4
    // (alternative code) are.
    check_agrupar->setEnabled(listado && (ordenar->currentIndex() == 3 || ordenar->currentIndex() == 4));
    const int i = ordenar->currentIndex();
    orden = i >= 0 && i < 5 ? QString::fromLatin1(kOrdenImpCli[i]) : QStringLiteral("name");
    agrup.clear();
    // Comes after the box was enabled or disabled above, as Marcada() looks at that state. This
    // also means that i is 3 or 4 here.
    if (Marcada(check_agrupar))
        agrup = i == 3 ? QStringLiteral("zonename") : QStringLiteral("altcode");
}

// Turns the accepted dialog into the progress window. The choices must have been copied by then,
// because the boxes are disabled here and Marcada() would report them as off.
void Tformimprimir_clientes::EmpezarLectura()
{
    leyendo_ = true;
    cancelado_ = false;
    // The options as chosen; only "Cancelar" answers.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != BCancelar && w != progreso && w != Label_progreso)
            w->setEnabled(false);
    // A range of 0 to 0 shows a busy bar until the first MostrarAvance() call brings a total.
    progreso->setRange(0, 0);
    progreso->show();
    Label_progreso->setText(QStringLiteral("Leyendo clientes..."));
    Label_progreso->show();
    // The window under it paints, and takes nothing the operator does.
    setWindowModality(Qt::ApplicationModal);
    // show() returns at once, where exec() would wait here, so the caller can go on and start the
    // read.
    show();
    raise();
}

void Tformimprimir_clientes::MostrarAvance(int hechos, int total)
{
    // The count and the list are separate queries, so more clients than counted may arrive; with a
    // total of 100, the 103rd shows as "103 de 103" rather than past the end.
    progreso->setRange(0, qMax(total, hechos));
    progreso->setValue(hechos);
    Label_progreso->setText(QStringLiteral("Leyendo clientes: %1 de %2").arg(hechos).arg(qMax(total, hechos)));
}

void Tformimprimir_clientes::TerminarLectura()
{
    leyendo_ = false;
    // hide() and not accept() or reject(), which would pass through done() and save the settings a
    // second time.
    hide();
}

// accept() and reject() both end here. Normally the settings are saved and the dialog closes;
// during a read the window stays up and the call just records a cancellation, until
// TerminarLectura() hides it.
void Tformimprimir_clientes::done(int r)
{
    // While the report reads, closing the dialog or "Cancelar" stops it.
    if (leyendo_) {
        if (r != QDialog::Accepted) {
            cancelado_ = true;
            Label_progreso->setText(QStringLiteral("Cancelando..."));
        }
        return;
    }
    // Reached by "Cancelar" as well as "Aceptar", so position and choices are kept either way. The
    // boxes are saved by their tick, even when disabled.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionImpCli);
    ini.escribirEntero(kSeccionImpCli, QStringLiteral("tipo_listado.ItemIndex"), TipoListado());
    for (QCheckBox* c : {check_bajas, Check_observaciones, Check_salto, check_asignaciones, check_contactos, check_contratos, check_agrupar,
                         check_etiq_poblacion})
        ini.escribirBool(kSeccionImpCli, c->objectName() + QStringLiteral(".Checked"), c->isChecked());
    ini.escribirEntero(kSeccionImpCli, QStringLiteral("ordenar.ItemIndex"), ordenar->currentIndex());
    ini.guardar();
    QDialog::done(r);
}

OpcionesListadoClientes OpcionesDesdeDialogo(const Tformimprimir_clientes& f, int clienteActual)
{
    OpcionesListadoClientes o;
    o.tipo = f.TipoListado();
    o.cliente = clienteActual;
    o.bajas = Tformimprimir_clientes::Marcada(f.check_bajas);
    o.conDireccion = Tformimprimir_clientes::Marcada(f.check_etiq_poblacion);
    // The card of one client prints every section whatever the boxes say, and order and grouping
    // have no meaning for a single client.
    if (o.tipo == 1) {
        o.observaciones = o.asignaciones = o.contactos = o.contratos = true;
        return o;
    }
    o.observaciones = Tformimprimir_clientes::Marcada(f.Check_observaciones);
    o.asignaciones = Tformimprimir_clientes::Marcada(f.check_asignaciones);
    o.contactos = Tformimprimir_clientes::Marcada(f.check_contactos);
    o.contratos = Tformimprimir_clientes::Marcada(f.check_contratos);
    o.orden = f.orden;
    o.agrup = f.agrup;
    o.tituloGrupo = f.ordenar->currentText();
    return o;
}

// The tests go in order of precedence: expired, renewed, then time left before the notice period.
// With dend on 31 December and an aviso of 30 days, the limit is 1 December: on that day the
// contract is still "ACTIVO" (or "PRESUP." if not active), and on the 2nd it turns to "PEND.
// REV.". A contract with no valid end date also gets "PEND. REV.".
QString EstadoContratoListado(bool activo, bool caducado, int renovado, const QDate& dend, int aviso, const QDate& hoy)
{
    if (caducado)
        return QStringLiteral("CADUCADO");
    if (renovado > 0)
        return QStringLiteral("RENOVADO POR nº %1").arg(renovado);
    if (dend.isValid() && hoy <= dend.addDays(-aviso))
        return activo ? QStringLiteral("ACTIVO") : QStringLiteral("PRESUP.");
    return QStringLiteral("PEND. REV.");
}

namespace {

// The lines of the clients list, read; no window is touched, so that the read
// may run on a thread of its own.
std::shared_ptr<const QList<LineaImpCli>> LeerListadoClientes(QSqlDatabase db, const OpcionesListadoClientes& o, const AvanceLectura& avance)
{
    auto L = std::make_shared<QList<LineaImpCli>>();
    // The left join keeps clients that have no zone. created is cut to its date, so ordering by it
    // puts the clients of one day in name order.
    QString sql = QStringLiteral("select c.code, c.name, c.disabled, c.address, c.zip, c.city, c.state,\n"
                                 "c.altcode, c.comments, cast(c.created as date) as created, c.zone,\nz.name as zonename\n"
                                 "from clients c\nleft join zones z on c.zone = z.code");
    QVariantList valores;
    if (o.tipo == 1) {
        sql += QStringLiteral("\nwhere c.code = ?");
        valores << o.cliente;
    } else {
        if (!o.bajas)
            sql += QStringLiteral("\nwhere c.disabled = 'F'");
        // `orden` comes from the dialog's fixed list.
        sql += QStringLiteral("\norder by ") + (o.orden.isEmpty() ? QStringLiteral("name") : o.orden);
    }
    const auto fecha = [](const QVariant& v) { return v.toDate().toString(QStringLiteral("dd/MM/yy")); };
    // How many clients the list has, for the progress of a long one.
    int total = 1;
    // Counted with the same filter as the list, and just when somebody follows the progress; for a
    // single client the total stays 1.
    if (avance && o.tipo != 1)
        total = ValorUnico(db, o.bajas ? QStringLiteral("select count(*)\nfrom clients c")
                                       : QStringLiteral("select count(*)\nfrom clients c\nwhere c.disabled = 'F'"))
                    .toInt();
    QSqlQuery q = Ejecutar(db, sql, valores, false);
    // The three details of every client, each prepared once.
    SentenciasPreparadas detalles(db);
    int hechos = 0;
    QString grupo;
    // Forces a heading for the first client: if its group is blank it equals the initial empty
    // grupo, and the comparison alone would see no change.
    bool primero = true;
    const bool agrupar = o.tipo == 0 && !o.agrup.isEmpty();
    while (Siguiente(q)) {
        // Asked before each client, so a cancellation takes effect within one client and its
        // details.
        if (avance && !avance(hechos, total))
            throw LecturaCancelada();
        ++hechos;
        const int code = q.value(QStringLiteral("code")).toInt();
        if (agrupar) {
            // o.agrup is the name of a column of this query. Trimming makes values that differ in
            // outer blanks compare as one group.
            QString g = TextoBD(q.value(o.agrup)).trimmed();
            if (primero || g != grupo) {
                LineaImpCli cab;
                cab.tipo = TipoLineaImpCli::Grupo;
                cab.c[0] = o.tituloGrupo + QStringLiteral(": ") + (g.isEmpty() ? PrimeraMayusculaImpCli(QStringLiteral("no especificado")) : g);
                cab.alto = 7;
                *L << cab;
                grupo = g;
            }
        }
        primero = false;
        LineaImpCli l;
        l.tipo = TipoLineaImpCli::Cliente;
        l.c[0] = TextoBD(q.value(QStringLiteral("name")));
        l.c[1] = TextoBD(q.value(QStringLiteral("zonename")));
        l.c[2] = TextoBD(q.value(QStringLiteral("address")));
        const QString zip = TextoBD(q.value(QStringLiteral("zip"))).trimmed();
        // With a zip of 28001 and the city Madrid this gives "28001 - Madrid"; without a zip, the
        // city alone.
        l.c[3] = (zip.isEmpty() ? QString() : zip + QStringLiteral(" - ")) + TextoBD(q.value(QStringLiteral("city")));
        l.c[4] = TextoBD(q.value(QStringLiteral("state")));
        l.baja = BooleanoBD(q.value(QStringLiteral("disabled")));
        l.c[5] = l.baja ? QStringLiteral("Si") : QStringLiteral("No");
        l.c[6] = fecha(q.value(QStringLiteral("created")));
        l.c[7] = TextoBD(q.value(QStringLiteral("altcode")));
        *L << l;
        if (o.observaciones) {
            const QString obs = TextoBD(q.value(QStringLiteral("comments"))).trimmed();
            if (!obs.isEmpty()) {
                LineaImpCli x;
                x.tipo = TipoLineaImpCli::Observaciones;
                x.c[0] = QStringLiteral("Observaciones:");
                // simplified() turns line breaks into single blanks, since the line keeps the
                // height of a single row.
                x.c[1] = obs.simplified();
                *L << x;
            }
        }
        // Adds one detail section of the current client. The title and headings are written on the
        // first row found, so a client without rows gets neither them nor the closing gap.
        const auto bloque = [&](bool activo, const QString& sqlDetalle, const QString& titulo, const QStringList& cabecera,
                                const std::function<LineaImpCli(const QSqlQuery&)>& linea) {
            if (!activo)
                return;
            QSqlQuery& d = detalles.Ejecutar(sqlDetalle, {code});
            bool hay = false;
            while (Siguiente(d)) {
                if (!hay) {
                    LineaImpCli t;
                    t.tipo = TipoLineaImpCli::Titulo;
                    t.c[0] = titulo;
                    *L << t;
                    if (!cabecera.isEmpty()) {
                        LineaImpCli h;
                        h.tipo = TipoLineaImpCli::Cabecera;
                        for (int i = 0; i < cabecera.size() && i < 8; ++i)
                            h.c[i] = cabecera.at(i);
                        *L << h;
                    }
                    hay = true;
                }
                *L << linea(d);
            }
            if (hay) {
                LineaImpCli pie;
                pie.tipo = TipoLineaImpCli::Pie;
                pie.alto = 2;
                *L << pie;
            }
        };
        bloque(o.asignaciones, QStringLiteral("select dtini, reader, button\nfrom assigns\nwhere client = ?\norder by dtini desc"),
               QStringLiteral("Asignaciones:"), {}, [&](const QSqlQuery& d) {
                   LineaImpCli x;
                   x.tipo = TipoLineaImpCli::Asignacion;
                   // A button number takes precedence over a reader number; with neither above 0
                   // the line has just the date. Button 15 gives a line ending in "Punto 15".
                   QString t = PrimeraMayusculaImpCli(QStringLiteral("desde el día")) + QLatin1Char(' ') + fecha(d.value(0)) + QStringLiteral(": ");
                   if (d.value(2).toLongLong() > 0)
                       t += QStringLiteral(" Punto ") + QString::number(d.value(2).toLongLong());
                   else if (d.value(1).toLongLong() > 0)
                       t += QStringLiteral(" Lector ") + QString::number(d.value(1).toLongLong());
                   x.c[0] = t;
                   return x;
               });
        bloque(o.contactos, QStringLiteral("select name, depart, role, tel, mobile, email\nfrom clientcontacts\nwhere client = ?\norder by name"),
               QStringLiteral("Contactos:"),
               {QStringLiteral("Nombre"), QStringLiteral("Cargo"), QStringLiteral("email"), QStringLiteral("Teleféfonos")},
               [&](const QSqlQuery& d) {
                   LineaImpCli x;
                   x.tipo = TipoLineaImpCli::Contacto;
                   x.c[0] = TextoBD(d.value(0));
                   x.c[1] = TextoBD(d.value(2));
                   x.c[2] = TextoBD(d.value(5));
                   const QString movil = TextoBD(d.value(4)).trimmed();
                   x.c[3] = TextoBD(d.value(3)) + (movil.isEmpty() ? QString() : QStringLiteral("\n") + movil);
                   // The mobile goes on a second line under the phone, so the row needs more
                   // height.
                   if (!movil.isEmpty())
                       x.alto = 8;
                   return x;
               });
        bloque(o.contratos,
               QStringLiteral("select code, extcode, dini, dend, active, expired, renewed, deadline\nfrom contracts\nwhere client = ?\n"
                              "order by dini, dend"),
               QStringLiteral("Contratos:"),
               {QStringLiteral("Cod. externo"), QStringLiteral("Desde"), QStringLiteral("Hasta"), QStringLiteral("Estado"), QStringLiteral("Código")},
               [&](const QSqlQuery& d) {
                   LineaImpCli x;
                   x.tipo = TipoLineaImpCli::Contrato;
                   x.c[0] = TextoBD(d.value(1));
                   x.c[1] = fecha(d.value(2));
                   x.c[2] = fecha(d.value(3));
                   // The status is worked out against o.hoy and not the clock, so all contracts of
                   // a report are judged by one day.
                   x.c[3] = EstadoContratoListado(BooleanoBD(d.value(4)), BooleanoBD(d.value(5)), d.value(6).toInt(), d.value(3).toDate(),
                                                  d.value(7).toInt(), o.hoy);
                   x.c[4] = d.value(0).toString();
                   return x;
               });
    }
    // A last call after the final client: it fills the bar and still lets a late cancellation stop
    // the report.
    if (avance && !avance(hechos, qMax(total, hechos)))
        throw LecturaCancelada();
    return L;
}

// Lays out one landscape table in which every kind of line shares a single detail band;
// antesImprimir reshapes that band for each row. It runs no query, so it can follow a read done on
// another thread.
TDescripcionInforme DescripcionListadoClientes(std::shared_ptr<const QList<LineaImpCli>> L, const OpcionesListadoClientes& o,
                                               const LogoConfiguracion& logo)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Listado de clientes");
    d.fechaImpresion = o.fechaImpresion;
    d.orientacion = QPageLayout::Landscape;
    d.bandas << BandaTituloInforme(d.titulo, logo, QStringLiteral("dd/mm/yyyy hh:nn"));
    const qreal ancho = d.areaImpresion().width();
    // Each start plus its width gives the next start, as 60 + 35 = 95, and the last column takes
    // what is left after 255. Changing one means moving those after it.
    const qreal xs[8] = {0, 60, 95, 155, 195, 225, 237, 255};
    const qreal ws[8] = {60, 35, 60, 40, 30, 12, 18, ancho - 255};
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    cab.alto = 6;
    const QString titulos[8] = {QStringLiteral("Nombre"),    QStringLiteral("Zona"), QStringLiteral("Dirección"), QStringLiteral("Municipio"),
                                QStringLiteral("Provincia"), QStringLiteral("Baja"), QStringLiteral("Creado"),    Configuracion().Edit_codigo_cli};
    for (int i = 0; i < 8; ++i)
        cab.etiqueta(QStringLiteral("t%1").arg(i), QRectF(xs[i], 0.5, ws[i], 5), titulos[i], FuenteInforme(8, true));
    cab.linea(QRectF(0, 5.7, ancho, 0));
    d.bandas << cab;
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    for (int i = 0; i < 8; ++i)
        det.campo(QStringLiteral("c%1").arg(i), QRectF(xs[i], 0, ws[i], 4.5), QStringLiteral("c%1").arg(i), {}, FuenteInforme(8));
    // Called before a row is printed, with c.fila as the index into L. The captured shared pointer
    // keeps the lines alive for as long as the report needs them.
    det.antesImprimir = [L, xs, ws, ancho](TBandaInforme& b, const ContextoBanda& c) {
        const LineaImpCli& l = L->at(c.fila);
        b.alto = l.alto;
        auto col = [&](int i) { return b.elemento(QStringLiteral("c%1").arg(i)); };
        for (int i = 0; i < 8; ++i) {
            col(i)->rect.setHeight(l.alto);
            col(i)->fuente = FuenteInforme(8);
        }
        // Sub-lines start indented and use their own columns.
        const auto columnas = [&](std::initializer_list<std::pair<qreal, qreal>> pos) {
            // Places the first elements at the given positions and hides the rest: for remarks, c0
            // starts at 10 and c1 at 40, and c2 to c7 disappear.
            int i = 0;
            for (auto [x, w] : pos) {
                col(i)->rect = QRectF(x, 0, w, l.alto);
                ++i;
            }
            for (; i < 8; ++i)
                col(i)->visible = false;
        };
        switch (l.tipo) {
        case TipoLineaImpCli::Grupo:
            columnas({{0, ancho}});
            col(0)->fuente = FuenteInforme(10, true);
            break;
        case TipoLineaImpCli::Cliente:
            col(0)->fuente = FuenteInforme(8, true);
            if (l.baja) {
                col(5)->color = Qt::red;
                col(5)->fuente = FuenteInforme(8, true);
            }
            break;
        case TipoLineaImpCli::Titulo:
            columnas({{10, ancho - 10}});
            col(0)->fuente = FuenteInforme(8, true, true);
            break;
        case TipoLineaImpCli::Cabecera:
            columnas({{20, 50}, {70, 50}, {120, 70}, {190, 50}, {240, 30}});
            for (int i = 0; i < 5; ++i)
                col(i)->fuente = FuenteInforme(7, true);
            break;
        case TipoLineaImpCli::Asignacion:
            columnas({{20, ancho - 20}});
            break;
        case TipoLineaImpCli::Contacto:
        case TipoLineaImpCli::Contrato:
            // The same positions as in the Cabecera case, so the values stand under their
            // headings; change both together.
            columnas({{20, 50}, {70, 50}, {120, 70}, {190, 50}, {240, 30}});
            break;
        case TipoLineaImpCli::Observaciones:
            columnas({{10, 30}, {40, ancho - 40}});
            col(0)->fuente = FuenteInforme(8, true);
            break;
        case TipoLineaImpCli::Pie:
            // No positions hides everything, which leaves an empty gap of the line's height.
            columnas({});
            break;
        }
        Q_UNUSED(xs)
        Q_UNUSED(ws)
        return true;
    };
    d.bandas << det;
    d.datos.filas = [L] { return int(L->size()); };
    d.datos.valor = [L](int f, const QString& campo) -> QVariant { return L->at(f).c[campo.mid(1).toInt()]; };
    return d;
}

// The labels, read: one text of five lines each.
std::shared_ptr<const QStringList> LeerEtiquetasClientes(QSqlDatabase db, const OpcionesListadoClientes& o, const AvanceLectura& avance)
{
    // The list and the count are built from the same conditions, so that the total agrees with the
    // labels.
    QStringList condiciones;
    if (!o.bajas)
        condiciones << QStringLiteral("disabled = 'F'");
    // Clients whose city or address is null drop out too, since a comparison with null is not true
    // in SQL.
    if (o.conDireccion)
        condiciones << QStringLiteral("city <> '' and address <> ''");
    QString sql = QStringLiteral("select name, address, zip, city, state, disabled\nfrom clients");
    if (!condiciones.isEmpty())
        sql += QStringLiteral("\nwhere ") + condiciones.join(QStringLiteral(" and "));
    sql += QStringLiteral("\norder by name");
    auto E = std::make_shared<QStringList>();
    int total = 0;
    if (avance) {
        QString cuenta = QStringLiteral("select count(*)\nfrom clients");
        if (!condiciones.isEmpty())
            cuenta += QStringLiteral("\nwhere ") + condiciones.join(QStringLiteral(" and "));
        total = ValorUnico(db, cuenta).toInt();
    }
    QSqlQuery q = Ejecutar(db, sql, {}, false);
    while (Siguiente(q)) {
        if (avance && !avance(int(E->size()), total))
            throw LecturaCancelada();
        QStringList lineas;
        for (int i : {0, 1}) lineas << TextoBD(q.value(i));
        // Empty fields still take their line, so the report can find each one by number: 0 name, 1
        // address, 2 zip, 3 city, 4 state.
        lineas << TextoBD(q.value(2)) << TextoBD(q.value(3)) << TextoBD(q.value(4));
        *E << lineas.join(QLatin1Char('\n'));
    }
    if (avance && !avance(int(E->size()), qMax(total, int(E->size()))))
        throw LecturaCancelada();
    return E;
}

// Lays out A4 sheets without margins, three labels across and eight down.
TDescripcionInforme DescripcionEtiquetasClientes(std::shared_ptr<const QStringList> E, const OpcionesListadoClientes& o)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Etiquetas de clientes");
    d.fechaImpresion = o.fechaImpresion;
    d.tamano = QPageSize::A4;
    d.orientacion = QPageLayout::Portrait;
    d.margenes = QMarginsF(0, 0, 0, 0);
    const QSizeF area = d.areaImpresion();
    const qreal ancho = area.width() / 3;
    // The small deduction keeps eight bands under the page height, so rounding does not push the
    // eighth to the next page: a height of 297 gives 37.115 each and 296.92 in all.
    const qreal alto = area.height() / 8 - 0.01;
    // One band per row of three labels; one element per printed line.
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.alto = alto;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 5; ++k)
            det.campo(QStringLiteral("e%1_%2").arg(i).arg(k), QRectF(i * ancho + 6, 6 + k * 5, ancho - 12, 5),
                      QStringLiteral("e%1_%2").arg(i).arg(k), {}, FuenteInforme(9, k == 0));
    d.bandas << det;
    // Rounds up to whole rows: 7 labels need 3 rows, 6 need 2, and none gives 0.
    d.datos.filas = [E] { return int((E->size() + 2) / 3); };
    d.datos.valor = [E](int f, const QString& campo) -> QVariant {
        const int i = f * 3 + campo.mid(1, 1).toInt();
        const int k = campo.mid(3).toInt();
        return i < E->size() ? QVariant(E->at(i).section(QLatin1Char('\n'), k, k)) : QVariant();
    };
    return d;
}

}  // namespace

// Reads and describes in one call on the caller's thread. ImprimirClientes() uses the two halves
// separately instead, to have the reading on another thread. If avance returns false,
// LecturaCancelada reaches the caller.
TDescripcionInforme Tqr_clientes(QSqlDatabase db, const OpcionesListadoClientes& o, const LogoConfiguracion& logo, const AvanceLectura& avance)
{
    return DescripcionListadoClientes(LeerListadoClientes(db, o, avance), o, logo);
}

TDescripcionInforme Tqr_clientes_etiq(QSqlDatabase db, const OpcionesListadoClientes& o, const AvanceLectura& avance)
{
    return DescripcionEtiquetasClientes(LeerEtiquetasClientes(db, o, avance), o);
}

// Runs the whole job, from options to preview. Once the read has begun, each way out must hide the
// dialog and restore the cursor, which is why every branch below does both.
void ImprimirClientes(QWidget* propietario, QSqlDatabase db, int clienteActual)
{
    Tformimprimir_clientes f(propietario);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    OpcionesListadoClientes o = OpcionesDesdeDialogo(f, clienteActual);
    if (o.tipo == 1 && clienteActual <= 0)
        return;
    // A list of thousands of clients takes a while: it is read on a thread
    // and a connection of its own, so that no answer of a busy server holds
    // the windows; the dialog stays up with its progress, and "Cancelar"
    // stops the read at the next client. A stopped report is not shown.
    f.EmpezarLectura();
    // One of the two is filled, depending on o.tipo; the lambda writes them by reference, and they
    // are read after LeerEnHilo() returns.
    std::shared_ptr<const QList<LineaImpCli>> lineas;
    std::shared_ptr<const QStringList> etiquetas;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        // The reading uses the connection c that it is given and not db, because Qt allows a
        // connection to be used just in the thread that created it. The other two lambdas show the
        // progress and say whether to go on.
        LeerEnHilo(
            db,
            [&o, &lineas, &etiquetas](QSqlDatabase c, const AvanceLectura& avance) {
                if (o.tipo == 2)
                    etiquetas = LeerEtiquetasClientes(c, o, avance);
                else
                    lineas = LeerListadoClientes(c, o, avance);
            },
            [&f](int hechos, int total) { f.MostrarAvance(hechos, total); }, [&f] { return !f.Cancelado(); });
        TMotorInforme motor(o.tipo == 2 ? DescripcionEtiquetasClientes(etiquetas, o) : DescripcionListadoClientes(lineas, o, LogoInformes()));
        // The application-modal window and the busy cursor go before the modal preview opens, so
        // neither stays over it.
        f.TerminarLectura();
        QApplication::restoreOverrideCursor();
        MostrarVistaPreviaModal(motor, propietario);
    } catch (const LecturaCancelada&) {
        f.TerminarLectura();
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        f.TerminarLectura();
        QApplication::restoreOverrideCursor();
        // Stopped before its connection opened: nothing to tell.
        if (!f.Cancelado())
            AlertaProgramacion(QStringLiteral("Error en TFormClientes.BInformesClick:\r") + QString::fromUtf8(e.what()));
    }
}

namespace {

// Builds the common body of the two help dialogs: a wrapped text and one button that accepts. d
// owns the widgets, and style and translation run last, when they all exist.
void CrearAyudaImpCli(QDialog* d, const QString& nombre, const QString& titulo, const QString& texto)
{
    d->setObjectName(nombre);
    d->setWindowTitle(titulo);
    auto* l = new QVBoxLayout(d);
    auto* t = new QLabel(texto, d);
    t->setObjectName(QStringLiteral("texto"));
    t->setWordWrap(true);
    l->addWidget(t, 1);
    auto* b = new QPushButton(QStringLiteral("Aceptar"), d);
    b->setObjectName(QStringLiteral("BAceptar"));
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(b);
    l->addLayout(h);
    QObject::connect(b, &QPushButton::clicked, d, &QDialog::accept);
    d->resize(460, 300);
    AjustarEstiloFormulario(d);
    TraducirFormulario(d);
}

}  // namespace

TFormInfoTEP::TFormInfoTEP(QWidget* parent) : QDialog(parent)
{
    CrearAyudaImpCli(
        this, QStringLiteral("FormInfoTEP"), QStringLiteral("Considerar traslado como presencia"),
        QStringLiteral("Normalmente los operarios marcan una entrada y una salida en cada cliente.\n\n"
                       "Hay trabajos que se realizan en movimiento, como la limpieza de calles o de playas. Para ellos el cliente "
                       "puede tener activada esta opción: sólo se lee la llegada, y el tiempo hasta que se lee el punto del siguiente "
                       "cliente se cuenta como presencia en el primero, en lugar de como traslado.\n\n"
                       "Ejemplo: llegada a la calle A a las 08:05 y lectura del punto de la siguiente calle a las 08:50. Con la opción, "
                       "45 minutos de presencia en la calle A; sin ella, 0 minutos de presencia y 45 minutos de traslado."));
}

TFormInfoCodigo::TFormInfoCodigo(QWidget* parent) : QDialog(parent)
{
    CrearAyudaImpCli(
        this, QStringLiteral("FormInfoCodigo"), QStringLiteral("Información sobre los campos \"Codigo\""),
        QStringLiteral("Las zonas y las provincias clasifican geográficamente a los clientes y a los operarios.\n\n"
                       "El campo de código alternativo es libre y permite cualquier otra clasificación (tipos de limpieza, marcas o "
                       "números de serie de ascensores, oficios del personal) o el enlace con los códigos de un sistema de gestión "
                       "paralelo.\n\nSus títulos se pueden cambiar en la configuración."));
}

void MostrarInfoTEP(QWidget* padre)
{
    // The dialog lives on the stack, so it is destroyed when the modal run returns.
    TFormInfoTEP f(padre);
    ServicioDialogos::actual().ejecutar(f);
}

void MostrarInfoCodigo(QWidget* padre)
{
    TFormInfoCodigo f(padre);
    ServicioDialogos::actual().ejecutar(f);
}
