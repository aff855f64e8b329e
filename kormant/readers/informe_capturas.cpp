/*
 * Prints a list of point readings from the capture history table, either for the latest capture or
 * for a filtered period. ImprimirCapturas runs the options dialog, turns its controls into a
 * filter and report options, and builds a TInformeCapturas, which opens the query, loads the point
 * names and hands a band description to the report engine. The bands carry callbacks that fill in
 * texts, hide what the options exclude and keep two shared counters, so the totals depend on the
 * order in which the engine prints the bands. The dialog keeps its position and check boxes in the
 * program's ini file.
 */
#include "kormant/readers/informe_capturas.h"

#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/conjuntos_datos.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// "Total: N lecturas", for a reader and for the whole report.
QString informe_capturas_TextoTotal(int lecturas)
{
    return QStringLiteral("Total:") + QStringLiteral(" ") + QString::number(lecturas) + QStringLiteral(" ") + QStringLiteral("lecturas");
}

// Shared by the dialog's constructor, which reads the settings, and done, which writes them; both
// must use the same section or the saved options are lost.
const QString kSeccionImprimirCaptura = QStringLiteral("FormImprimirCaptura");
// Numbers above this are readers and points the system generates.
constexpr qint64 kLimiteVirtual = 100000;

// Null and blank-only values both come out empty, so one isEmpty test is enough to choose a
// fallback text.
QString infcap_Texto(const QVariant& v) { return v.isNull() ? QString() : v.toString().trimmed(); }
}  // namespace

// With `agrupar` the rows must come sorted by reader first, because the group bands of
// DescripcionInformeCapturas break on that field: unsorted rows would open several groups for one
// reader. Without it the list is purely chronological, with rorder settling readings of the same
// instant.
QString SqlInformeCapturas(const FiltroExportacion& filtro, bool agrupar)
{
    return QStringLiteral("select series, reader, readername, localdatetime, rorder, button\nfrom hcaps\n") + CondicionExportacion(filtro)
        + (agrupar ? QStringLiteral("\norder by reader, series, localdatetime, rorder") : QStringLiteral("\norder by localdatetime, rorder"));
}

// The limit itself is not marked: 100000 gives "100000" and 100001 gives "*100001". The page
// footer explains the asterisk to the reader of the report.
QString NumeroVirtualInforme(qint64 numero)
{
    return (numero > kLimiteVirtual ? QStringLiteral("*") : QString()) + QString::number(numero);
}

// ---------------------------------------------------------------- point names

void TNombresPuntos::cargar(QSqlDatabase db)
{
    // Kept because nombrar still queries point assignments while the report is being generated;
    // the connection has to stay usable until then. The maps are emptied so that a second load
    // leaves no stale names.
    db_ = db;
    cortes_.clear();
    servicios_.clear();
    operarios_.clear();
    clientes_.clear();
    QSqlQuery q = Ejecutar(db, QStringLiteral("select a.button, b.name\nfrom breakbuttons a\njoin breaks b on a.break = b.code"));
    while (Siguiente(q))
        cortes_.insert(q.value(0).toLongLong(), infcap_Texto(q.value(1)));
    // The left join also returns services without a button, with a null third column. Those rows
    // are skipped below, since a null would convert to 0 and name point 0. Ordering by service
    // code makes the lowest code win a shared button: if services 3 and 7 both have button 500,
    // the point is named after service 3.
    q = Ejecutar(db, QStringLiteral("select s.code, s.name, b.button\nfrom services s\nleft join servicebuttons b on s.code = b.service\n"
                                    "order by s.code, b.button desc"));
    while (Siguiente(q))
        if (!q.value(2).isNull() && !servicios_.contains(q.value(2).toLongLong()))   // the first service found
            servicios_.insert(q.value(2).toLongLong(), infcap_Texto(q.value(1)));
    // There is no condition on `disabled`, here or for clients, so old readings still get the name
    // of a guard or client disabled since.
    q = Ejecutar(db, QStringLiteral("select code, name, disabled\nfrom workers"));
    while (Siguiente(q))
        operarios_.insert(q.value(0).toLongLong(), infcap_Texto(q.value(1)));
    q = Ejecutar(db, QStringLiteral("select code,name, disabled\nfrom clients"));
    while (Siguiente(q))
        clientes_.insert(q.value(0).toLongLong(), infcap_Texto(q.value(1)));
}

// Looks for the point first among breaks, then services, and last among the client and guard
// assignments. The first two do not depend on the date; the assignment does, so a point that
// changed hands is named after whoever had it on the day of the reading.
void TNombresPuntos::nombrar(qint64 punto, const QDate& fecha, QString& tipo, QString& nombre) const
{
    tipo = nombre = QStringLiteral("???");
    if (auto c = cortes_.constFind(punto); c != cortes_.cend()) {
        tipo = QStringLiteral("Corte");
        nombre = *c;
        return;
    }
    if (auto s = servicios_.constFind(punto); s != servicios_.cend()) {
        tipo = QStringLiteral("Servicio");
        nombre = *s;
        return;
    }
    int cliente = 0, operario = 0;
    if (!AsignacionPuntoFecha(db_, punto, fecha, cliente, operario))
        return;
    if (cliente >= 1) {
        tipo = QStringLiteral("Cliente");
        nombre = clientes_.value(cliente, QStringLiteral("???"));
    } else if (auto o = operarios_.constFind(operario); o != operarios_.cend()) {
        tipo = QStringLiteral("Operario");
        nombre = *o;
    }
}

// ---------------------------------------------------------------- the report

TDescripcionInforme DescripcionInformeCapturas(const TDatosInforme& datos, std::shared_ptr<const TNombresPuntos> nombres,
                                               const OpcionesInformeCapturas& op)
{
    TDescripcionInforme d;
    // The origin is the text of the chosen radio button, so "Captura actual" gives the title
    // "Listado de captura actual".
    d.titulo = QStringLiteral("Listado de %1").arg(op.origen.toLower());
    d.fechaImpresion = op.fechaImpresion;
    d.datos = datos;
    const QFont negrita = FuenteInforme(9, true);
    // Readings of the current reader and in all.
    auto delLector = std::make_shared<int>(0);
    // Both counters live on the heap because the band callbacks run after this function has
    // returned; each callback holds a copy of the pointer and so sees the same number.
    auto total = std::make_shared<int>(0);

    TBandaInforme titulo = BandaTituloInforme(d.titulo, op.logo);
    // Each generation of the report counts from 0.
    titulo.antesImprimir = [delLector, total](TBandaInforme&, const ContextoBanda& c) {
        if (c.pagina == 1)
            *delLector = *total = 0;
        return true;
    };
    d.bandas.append(titulo);

    // Column headings under the title, unless each reader brings its own.
    TBandaInforme cabecera;
    // The horizontal positions and widths here are the same as in the detail band, and the group
    // heading repeats them from the date column on. Move a column in all three or the headings no
    // longer stand over their values.
    cabecera.tipo = TipoBanda::Hija;
    cabecera.nombre = QStringLiteral("cabecera");
    cabecera.alto = 7;
    cabecera.etiqueta(QStringLiteral("QRLabel_lector"), QRectF(0, 1, 33, 5), QStringLiteral("Lector"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_fecha"), QRectF(35, 1, 38, 5), QStringLiteral("Fecha hora"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_punto"), QRectF(75, 1, 23, 5), QStringLiteral("Punto"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_nombre"), QRectF(100, 1, 63, 5), QStringLiteral("Nombre punto"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_tipo"), QRectF(165, 1, 25, 5), QStringLiteral("Tipo"), negrita);
    cabecera.linea(QRectF(0, 6.5, 190, 0));
    // Copied to a local so that the callbacks capture a value; `op` is a reference and may be gone
    // when the report is generated.
    const bool agrupar = op.agrupar;
    cabecera.antesImprimir = [agrupar](TBandaInforme&, const ContextoBanda&) { return !agrupar; };
    d.bandas.append(cabecera);

    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraGrupo;
    cab.nombre = QStringLiteral("cab");
    // Must be the same field as in the footer band `pie`, and the one the grouped query sorts by
    // first.
    cab.campoGrupo = QStringLiteral("reader");
    cab.alto = 14;
    cab.etiqueta(QStringLiteral("QRLabel_cab"), QRectF(0, 2, 18, 6), QStringLiteral("Lector:"), FuenteInforme(10, true));
    cab.etiqueta(QStringLiteral("nombre_lector"), QRectF(20, 2, 150, 6), {}, FuenteInforme(10, true));
    cab.etiqueta(QStringLiteral("QRLabel_fecha_cab"), QRectF(35, 8, 38, 5), QStringLiteral("Fecha Hora"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_punto_cab"), QRectF(75, 8, 23, 5), QStringLiteral("Punto"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_nombre_cab"), QRectF(100, 8, 63, 5), QStringLiteral("Nombre punto"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_tipo_cab"), QRectF(165, 8, 25, 5), QStringLiteral("Tipo"), negrita);
    cab.linea(QRectF(35, 13.5, 155, 0));
    // Returning false leaves the band out. The band is part of the description even in an
    // ungrouped report, and this test is what hides it there.
    cab.antesImprimir = [agrupar, delLector](TBandaInforme& b, const ContextoBanda& c) {
        if (!agrupar)
            return false;
        *delLector = 0;
        // A reader without a name is identified by series and number: series "A12" and reader 7
        // give "A12#7".
        QString nombre = infcap_Texto(c.valor(QStringLiteral("readername")));
        if (nombre.isEmpty())
            nombre = infcap_Texto(c.valor(QStringLiteral("series"))) + QStringLiteral("#") + c.valor(QStringLiteral("reader")).toString();
        b.elemento(QStringLiteral("nombre_lector"))->texto = nombre;
        return true;
    };
    d.bandas.append(cab);

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 5;
    det.etiqueta(QStringLiteral("QRDBText3"), QRectF(0, 0, 33, 5), {});
    det.etiqueta(QStringLiteral("QRDBText_fecha"), QRectF(35, 0, 38, 5), {});
    det.etiqueta(QStringLiteral("QRDBText6"), QRectF(75, 0, 23, 5), {});
    det.etiqueta(QStringLiteral("nombre_punto"), QRectF(100, 0, 63, 5), {});
    det.etiqueta(QStringLiteral("tipo_punto"), QRectF(165, 0, 25, 5), {});
    // Fills the row and also does the counting, so the totals are right as long as this runs once
    // per printed reading.
    det.antesImprimir = [agrupar, delLector, total, nombres](TBandaInforme& b, const ContextoBanda& c) {
        ++*delLector;
        ++*total;
        TElementoInforme* lector = b.elemento(QStringLiteral("QRDBText3"));
        lector->texto = NumeroVirtualInforme(c.valor(QStringLiteral("reader")).toLongLong());
        // In a grouped report the reader is already in the group heading, so the column is left
        // blank; the other columns keep their places.
        lector->visible = !agrupar;
        const QDateTime local = c.valor(QStringLiteral("localdatetime")).toDateTime();
        b.elemento(QStringLiteral("QRDBText_fecha"))->texto = local.toString(QStringLiteral("dd/MM/yy HH:mm:ss"));
        const qint64 punto = c.valor(QStringLiteral("button")).toLongLong();
        b.elemento(QStringLiteral("QRDBText6"))->texto = NumeroVirtualInforme(punto);
        // These defaults are what gets printed when no name table was given.
        QString tipo = QStringLiteral("???"), nombre = QStringLiteral("???");
        try {
            if (nombres)
                nombres->nombrar(punto, local.date(), tipo, nombre);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en Tqr_captura:\r") + QString::fromUtf8(e.what()));
        }
        b.elemento(QStringLiteral("nombre_punto"))->texto = nombre;
        b.elemento(QStringLiteral("tipo_punto"))->texto = tipo;
        return true;
    };
    d.bandas.append(det);

    const bool mostrarTotal = op.total;
    TBandaInforme pie;
    pie.tipo = TipoBanda::PieGrupo;
    pie.nombre = QStringLiteral("pie");
    pie.campoGrupo = QStringLiteral("reader");
    pie.alto = 8;
    pie.linea(QRectF(35, 0.5, 155, 0));
    pie.etiqueta(QStringLiteral("label_total"), QRectF(35, 1.5, 100, 5), QStringLiteral("Total:"), negrita);
    // Runs after the rows of its group and before the next heading sets the counter back to 0, so
    // it shows that reader's count. With 12 readings of one reader followed by 5 of another, the
    // footers say 12 and 5, and the summary says 17.
    pie.antesImprimir = [agrupar, mostrarTotal, delLector](TBandaInforme& b, const ContextoBanda&) {
        if (!agrupar || !mostrarTotal)
            return false;
        b.elemento(QStringLiteral("label_total"))->texto =
            informe_capturas_TextoTotal(*delLector);
        return true;
    };
    d.bandas.append(pie);

    TBandaInforme resumen;
    resumen.tipo = TipoBanda::Resumen;
    resumen.nombre = QStringLiteral("resumen");
    resumen.alto = 10;
    resumen.linea(QRectF(0, 1, 190, 0), 0.4);
    resumen.etiqueta(QStringLiteral("label_total_gen"), QRectF(0, 2.5, 120, 6), QStringLiteral("Total:"), FuenteInforme(10, true));
    // Unlike the group footer this does not look at `agrupar`: the grand total is also printed in
    // an ungrouped list.
    resumen.antesImprimir = [mostrarTotal, total](TBandaInforme& b, const ContextoBanda&) {
        if (!mostrarTotal)
            return false;
        b.elemento(QStringLiteral("label_total_gen"))->texto =
            informe_capturas_TextoTotal(*total);
        return true;
    };
    d.bandas.append(resumen);

    TBandaInforme piePag;
    piePag.tipo = TipoBanda::PiePagina;
    piePag.nombre = QStringLiteral("pie_pagina");
    piePag.alto = 7;
    piePag.linea(QRectF(0, 1, 190, 0));
    piePag.etiqueta(QStringLiteral("QRLabel_virtuales"), QRectF(0, 1.5, 190, 5),
                    QStringLiteral("Los puntos / lectores marcados con un ''*'' son virtuales, y corresponden a lecturas generadas por el sistema"),
                    FuenteInforme(7, false, true));
    d.bandas.append(piePag);
    return d;
}

// The dataset is opened before the engine is built over it. Names are loaded once here, so naming
// a row costs at most one assignment lookup. A failing query can throw out of this constructor;
// ImprimirCapturas catches it.
TInformeCapturas::TInformeCapturas(QSqlDatabase db, const FiltroExportacion& filtro, const OpcionesInformeCapturas& opciones)
    : datos_(std::make_unique<TConjuntoDatos>(nullptr, SqlInformeCapturas(filtro, opciones.agrupar), db.connectionName())),
      nombres_(std::make_shared<TNombresPuntos>())
{
    datos_->abrir();
    nombres_->cargar(db);
    motor_ = std::make_unique<TMotorInforme>(DescripcionInformeCapturas(DatosInforme(*datos_), nombres_, opciones));
}

TInformeCapturas::~TInformeCapturas() = default;

// Available as soon as the constructor has run, which lets the caller detect an empty result
// before showing the preview.
int TInformeCapturas::lecturas() const { return datos_->rowCount(); }

// ---------------------------------------------------------------- the dialog

TFormImprimirCaptura::TFormImprimirCaptura(bool hayCaptura, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImprimirCaptura"));
    setWindowTitle(QStringLiteral("Imprimir capturas"));
    auto* principal = new QVBoxLayout(this);
    auto* texto1 = new QLabel(QStringLiteral("Puede imprimir la última captura realizada (si la hay), o desde el histórico \r\n"
                                             "de capturas, pudiendo filtrar por lector, cliente y fecha.")
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                              this);
    texto1->setObjectName(QStringLiteral("Label1"));
    principal->addWidget(texto1);

    captura = new QRadioButton(QStringLiteral("Captura actual"), this);
    captura->setObjectName(QStringLiteral("captura"));
    hco = new QRadioButton(QStringLiteral("Histórico de Capturas "), this);
    hco->setObjectName(QStringLiteral("hco"));
    principal->addWidget(captura);
    principal->addWidget(hco);

    // Parent of the date, time and reader controls; HabilitarFiltro finds them as its children, so
    // a new filter control belongs in this box too.
    filtro = new QGroupBox(this);
    filtro->setObjectName(QStringLiteral("filtro"));
    auto* gf = new QGridLayout(filtro);
    // Creates the controls and sets the five member pointers, so it has to come before they are
    // placed in the grid.
    CrearControlesFiltroCapturas(filtro, fechai, horai, fechaf, horaf, combo_lector);
    Check_numeros = new QCheckBox(QStringLiteral("Buscar por número"), filtro);
    Check_numeros->setObjectName(QStringLiteral("Check_numeros"));
    gf->addWidget(new QLabel(QStringLiteral("Inicio"), filtro), 0, 0);
    gf->addWidget(fechai, 0, 1);
    gf->addWidget(horai, 0, 2);
    gf->addWidget(new QLabel(QStringLiteral("Fin"), filtro), 1, 0);
    gf->addWidget(fechaf, 1, 1);
    gf->addWidget(horaf, 1, 2);
    gf->addWidget(new QLabel(QStringLiteral("Lector"), filtro), 2, 0);
    gf->addWidget(combo_lector, 2, 1, 1, 2);
    gf->addWidget(Check_numeros, 3, 1, 1, 2);
    principal->addWidget(filtro);

    Check_salto = new QCheckBox(QStringLiteral("Agrupar por lector"), this);
    Check_salto->setObjectName(QStringLiteral("Check_salto"));
    Check_total = new QCheckBox(QStringLiteral("Mostrar total de registros"), this);
    Check_total->setObjectName(QStringLiteral("Check_total"));
    principal->addWidget(Check_salto);
    principal->addWidget(Check_total);
    auto* texto2 = new QLabel(QStringLiteral("Este listado es una simple relación de puntos, es decir, es información sin interpretar. \r\n"
                                             "Dispone de informes más avanzados y con mas opciones en la pantalla de clientes.")
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                              this);
    texto2->setObjectName(QStringLiteral("Label2"));
    principal->addWidget(texto2);

    auto* hb = new QHBoxLayout;
    hb->addStretch();
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    for (QPushButton* b : {BOk, BCancel}) {
        // Otherwise Enter pressed in a date or time field would trigger one of the buttons and
        // close the dialog.
        b->setAutoDefault(false);
        hb->addWidget(b);
    }
    principal->addLayout(hb);

    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // `clicked` is emitted for user actions and not for setChecked, which is why the constructor
    // calls CargarLectores and HabilitarFiltro itself after setting the initial state.
    connect(captura, &QRadioButton::clicked, this, [this] { HabilitarFiltro(); });
    connect(hco, &QRadioButton::clicked, this, [this] { HabilitarFiltro(); });
    connect(Check_numeros, &QCheckBox::clicked, this, [this] { Check_numerosClick(); });

    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // Read once so that date and time belong to the same instant, even around midnight. The
    // proposed period runs from 00:00 today to now.
    const QDateTime ahora = Ahora();
    fechai->setDate(ahora.date());
    horai->setTime(QTime(0, 0));
    fechaf->setDate(ahora.date());
    horaf->setTime(ahora.time());
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a saved position, as on first use, the window keeps its default placement.
    if (ini.existeClave(kSeccionImprimirCaptura, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionImprimirCaptura);
    Check_salto->setChecked(ini.leerBool(kSeccionImprimirCaptura, QStringLiteral("Check_salto"), false));
    Check_total->setChecked(ini.leerBool(kSeccionImprimirCaptura, QStringLiteral("Check_total"), false));
    Check_numeros->setChecked(ini.leerBool(kSeccionImprimirCaptura, QStringLiteral("Check_numeros"), false));
    // Without a current capture its option is disabled and the history is preselected, so the user
    // cannot ask for a capture that does not exist.
    captura->setEnabled(hayCaptura);
    (hayCaptura ? captura : hco)->setChecked(true);
    // Has to follow the restoring of Check_numeros, which decides the order and the texts of the
    // list.
    CargarLectores();
    HabilitarFiltro();
}

void TFormImprimirCaptura::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    HabilitarFiltro();
}

// The filter concerns the history alone. Disabling does not clear the controls: their values
// remain, and Filtro copies them in either case, with `capturaActual` telling which choice was
// made.
void TFormImprimirCaptura::HabilitarFiltro()
{
    const bool historia = hco->isChecked();
    for (QWidget* w : filtro->findChildren<QWidget*>())
        w->setEnabled(historia);
    filtro->setEnabled(historia);
}

// Rebuilds the reader list in the order chosen by Check_numeros while keeping the reader selected.
void TFormImprimirCaptura::CargarLectores()
{
    // Must be read before clear(). On the first call the list is empty and this gives 0, the code
    // of the blank entry.
    const int elegido = combo_lector->currentData().toInt();
    const bool porNumero = Check_numeros->isChecked();
    combo_lector->clear();
    combo_lector->addItem(QString(), 0);
    try {
        // Sorted to match the visible text: by number the entries read like "12;Almacén", by name
        // just "Almacén". The reader's code is stored as item data in both cases, so the selection
        // does not depend on the text.
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name\nfrom readers\norder by ")
                                                        + (porNumero ? QStringLiteral("code") : QStringLiteral("name")));
        while (Siguiente(q)) {
            const QString nombre = infcap_Texto(q.value(1));
            combo_lector->addItem(porNumero ? q.value(0).toString() + QStringLiteral(";") + nombre : nombre, q.value(0).toInt());
        }
    } catch (const std::exception& e) {
        // The dialog stays usable after a failed query, with the blank entry and whatever readers
        // had been added.
        AlertaProgramacion(QStringLiteral("Error en FormImprimirCaptura:\r") + QString::fromUtf8(e.what()));
    }
    // A reader that is no longer in the list gives -1, and the blank entry is selected instead.
    const int i = combo_lector->findData(elegido);
    combo_lector->setCurrentIndex(i < 0 ? 0 : i);
}

void TFormImprimirCaptura::Check_numerosClick() { CargarLectores(); }

// Takes the capture id from the caller, since the dialog knows just whether there is a current
// capture. The blank reader entry is passed on as 0.
FiltroExportacion TFormImprimirCaptura::Filtro(qint64 capid) const
{
    FiltroExportacion f;
    f.capturaActual = captura->isChecked();
    f.capid = capid;
    f.desde = QDateTime(fechai->date(), horai->time());
    f.hasta = QDateTime(fechaf->date(), horaf->time());
    f.lector = combo_lector->currentData().toInt();
    return f;
}

// Covers what the user chooses in the dialog; the logo is added by ImprimirCapturas.
OpcionesInformeCapturas TFormImprimirCaptura::Opciones() const
{
    OpcionesInformeCapturas o;
    o.origen = (captura->isChecked() ? captura : hco)->text();
    o.agrupar = Check_salto->isChecked();
    o.total = Check_total->isChecked();
    return o;
}

// QDialog passes through here for accept, reject and closing the window, so position and check
// boxes are saved even when the user cancels. The dates and the chosen reader are not saved.
void TFormImprimirCaptura::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionImprimirCaptura);
    ini.escribirBool(kSeccionImprimirCaptura, QStringLiteral("Check_salto"), Check_salto->isChecked());
    ini.escribirBool(kSeccionImprimirCaptura, QStringLiteral("Check_total"), Check_total->isChecked());
    ini.escribirBool(kSeccionImprimirCaptura, QStringLiteral("Check_numeros"), Check_numeros->isChecked());
    ini.guardar();
    QDialog::done(r);
}

// The dialog object is still alive after it has closed, and its controls are read then to build
// the options and the filter.
void ImprimirCapturas(qint64 capid, bool hayCaptura, QWidget* propietario)
{
    TFormImprimirCaptura f(hayCaptura, propietario);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    try {
        auto opciones = f.Opciones();
        opciones.logo = LogoInformes();
        // Owns the dataset and the engine, so it must outlive the preview; the modal call below
        // returns before it goes out of scope.
        TInformeCapturas informe(ConexionPrincipal(), f.Filtro(capid), opciones);
        // Tells the user that nothing matches instead of opening a preview without readings.
        if (informe.lecturas() == 0) {
            MostrarMensaje(QStringLiteral("No hay lecturas que imprimir con los criterios elegidos."), 1, 0);
            return;
        }
        MostrarVistaPreviaModal(informe.motor(), propietario);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + QString::fromUtf8(e.what()));
    }
}
