/*
 * Runs a six-page wizard that gathers one service line of a contract: service, periodicity, hours,
 * price, guard and summary. The widgets themselves hold the data, and the figures form a chain in
 * which visits feed the total hours and either of these, times the price, gives the amount.
 * BSiguienteClick checks the current page before moving on, and irAPagina recalculates what the
 * new page shows. PrepararEdicion fills the pages from an existing line. Two flags, cargando_ and
 * calculando_, keep the signals of programmatic changes from overwriting data, and the queries
 * made here only read.
 */
#include "kormant/masterdata/form_asistente_contratos.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/form_servicios.h"
#include "kormant/masterdata/periodos_contrato.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// UTF-8 text, converted with fromUtf8 because of the accents. The order fixes the meaning of the
// index: 0 is Monday in the check boxes, in the configured working days and in the bits of
// DiasMarcados.
const char* const kNombresDiasAsistente[7] = {"Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado", "Domingo"};

// Accepts a whole number with spaces around it. Empty text, "2,5" or a value too large for int
// return false and leave 0 in valor.
bool EnteroAsistente(const QString& texto, int& valor)
{
    bool ok = false;
    valor = texto.trimmed().toInt(&ok);
    return ok;
}

QLabel* EtiquetaAsistente(QWidget* padre, const char* nombre, const QString& texto = {})
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QString::fromLatin1(nombre));
    return l;
}

}  // namespace

TFormasistenteContratos::TFormasistenteContratos(QSqlDatabase db, const TContextoAsistenteContratos& contexto,
                                                 QWidget* parent)
    : QDialog(parent), db_(db), ctx_(contexto)
{
    setObjectName(QStringLiteral("FormasistenteContratos"));
    setWindowTitle(QStringLiteral("Asistente para servicios contratados"));
    crearControles();
    // The order matters: the guard filter reads the chosen service and the loaded guards, so both
    // lists must be in place before it runs. The first page is opened last.
    cargarServicios();
    cargarOperarios();
    AplicarFiltroOperarios();
    irAPagina(pgServicio);
}

TFormasistenteContratos::~TFormasistenteContratos() = default;

// Builds the pages in the order of the page constants, because irAPagina uses those constants as
// stack indexes. Signals are connected after the initial values are set, so none of those values
// triggers a calculation.
void TFormasistenteContratos::crearControles()
{
    cargando_ = true;
    auto* v = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas);

    // 0: service.
    auto* p0 = new QWidget;
    auto* g0 = new QGridLayout(p0);
    etiquetaServicio = EtiquetaAsistente(p0, "etiquetaServicio", QStringLiteral("Servicio a realizar:"));
    servicio = new QComboBox(p0);
    servicio->setObjectName(QStringLiteral("servicio"));
    BDefinirServicios = new QPushButton(QStringLiteral("Definir tipos de servicios"), p0);
    BDefinirServicios->setObjectName(QStringLiteral("BDefinirServicios"));
    descripcion = new QPlainTextEdit(p0);
    descripcion->setObjectName(QStringLiteral("descripcion"));
    g0->addWidget(etiquetaServicio, 0, 0);
    g0->addWidget(servicio, 0, 1);
    g0->addWidget(BDefinirServicios, 0, 2);
    g0->addWidget(new QLabel(QStringLiteral("Descripción:"), p0), 1, 0);
    g0->addWidget(descripcion, 2, 0, 1, 3);
    paginas->addWidget(p0);

    // 1: periodicity.
    auto* p1 = new QWidget;
    auto* g1 = new QGridLayout(p1);
    veces = new QLineEdit(QStringLiteral("1"), p1);
    veces->setObjectName(QStringLiteral("veces"));
    nper = new QLineEdit(QStringLiteral("1"), p1);
    nper->setObjectName(QStringLiteral("nper"));
    periodo = new QComboBox(p1);
    periodo->setObjectName(QStringLiteral("periodo"));
    // The combo index is used directly as the period code, here and in ContarPeriodos, so the
    // names must keep the order of the period constants.
    periodo->addItems(NombresPeriodos());
    periodo->setCurrentIndex(perMeses);
    total_visitas = new QLineEdit(p1);
    total_visitas->setObjectName(QStringLiteral("total_visitas"));
    g1->addWidget(veces, 0, 0);
    g1->addWidget(new QLabel(QStringLiteral("veces cada"), p1), 0, 1);
    g1->addWidget(nper, 0, 2);
    g1->addWidget(periodo, 0, 3);
    g1->addWidget(new QLabel(QStringLiteral("Total visitas:"), p1), 1, 0);
    g1->addWidget(total_visitas, 1, 1);
    auto* filaDias = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        dias[i] = new QCheckBox(QString::fromUtf8(kNombresDiasAsistente[i]), p1);
        dias[i]->setObjectName(QStringLiteral("dia%1").arg(i + 1));
        // A new line starts with the working days of the configuration; PrepararEdicion replaces
        // them with the days of the line being edited.
        dias[i]->setChecked(Configuracion().dias_laborables[std::size_t(i)]);
        filaDias->addWidget(dias[i]);
    }
    g1->addLayout(filaDias, 2, 0, 1, 4);
    paginas->addWidget(p1);

    // 2: hours.
    auto* p2 = new QWidget;
    auto* g2 = new QGridLayout(p2);
    horas = new QTimeEdit(QTime(1, 0), p2);
    horas->setObjectName(QStringLiteral("horas"));
    horas->setDisplayFormat(QStringLiteral("HH:mm"));
    multiplicarHoras = EtiquetaAsistente(p2, "multiplicarHoras");
    total_horas = new QLineEdit(p2);
    total_horas->setObjectName(QStringLiteral("total_horas"));
    BRecalcular = new QPushButton(QStringLiteral("Recalcular"), p2);
    BRecalcular->setObjectName(QStringLiteral("BRecalcular"));
    g2->addWidget(new QLabel(QStringLiteral("Horas por visita:"), p2), 0, 0);
    g2->addWidget(horas, 0, 1);
    g2->addWidget(multiplicarHoras, 0, 2);
    g2->addWidget(new QLabel(QStringLiteral("Total horas:"), p2), 1, 0);
    g2->addWidget(total_horas, 1, 1);
    g2->addWidget(BRecalcular, 1, 2);
    paginas->addWidget(p2);

    // 3: price.
    auto* p3 = new QWidget;
    auto* g3 = new QGridLayout(p3);
    etiquetaPrecio = EtiquetaAsistente(p3, "etiquetaPrecio", QStringLiteral("Precio / Hora"));
    precio = new QLineEdit(QStringLiteral("0,00"), p3);
    precio->setObjectName(QStringLiteral("precio"));
    porVisita = new QCheckBox(QStringLiteral("Aplicar precio por visita"), p3);
    porVisita->setObjectName(QStringLiteral("porVisita"));
    multiplicarPrecio = EtiquetaAsistente(p3, "multiplicarPrecio", QStringLiteral("Total horas"));
    total = new QLineEdit(p3);
    total->setObjectName(QStringLiteral("total"));
    // Unlike the totals of visits and hours, which can be typed by hand, the amount is only ever
    // set by code.
    total->setReadOnly(true);
    g3->addWidget(etiquetaPrecio, 0, 0);
    g3->addWidget(precio, 0, 1);
    g3->addWidget(multiplicarPrecio, 0, 2);
    g3->addWidget(porVisita, 1, 0, 1, 2);
    g3->addWidget(new QLabel(QStringLiteral("Total:"), p3), 2, 0);
    g3->addWidget(total, 2, 1);
    paginas->addWidget(p3);

    // 4: guard.
    auto* p4 = new QWidget;
    auto* g4 = new QGridLayout(p4);
    filtroOperarios = new QComboBox(p4);
    filtroOperarios->setObjectName(QStringLiteral("filtroOperarios"));
    // The position of each entry is compared with the filter constants in AplicarFiltroOperarios,
    // so the order of these texts cannot change alone.
    filtroOperarios->addItems({QStringLiteral("Los que tengan asignado este servicio por defecto"),
                               QStringLiteral("De la misma zona que el cliente"), QStringLiteral("Todos los operarios")});
    filtroOperarios->setCurrentIndex(filtroTodos);
    operario = new QComboBox(p4);
    operario->setObjectName(QStringLiteral("operario"));
    servicioDefecto = EtiquetaAsistente(p4, "servicioDefecto");
    zonaOperario = EtiquetaAsistente(p4, "zonaOperario");
    BFichaOperario = new QPushButton(QStringLiteral("Abrir ficha del operario seleccionado"), p4);
    BFichaOperario->setObjectName(QStringLiteral("BFichaOperario"));
    g4->addWidget(new QLabel(QStringLiteral("Filtro de operarios"), p4), 0, 0);
    g4->addWidget(filtroOperarios, 0, 1);
    g4->addWidget(operario, 1, 0, 1, 2);
    g4->addWidget(servicioDefecto, 2, 0, 1, 2);
    g4->addWidget(zonaOperario, 3, 0, 1, 2);
    g4->addWidget(BFichaOperario, 4, 0, 1, 2);
    paginas->addWidget(p4);

    // 5: summary.
    auto* p5 = new QWidget;
    auto* g5 = new QGridLayout(p5);
    resPeriodo = EtiquetaAsistente(p5, "resPeriodo");
    resVisitas = EtiquetaAsistente(p5, "resVisitas");
    resHoras = EtiquetaAsistente(p5, "resHoras");
    resTotalHoras = EtiquetaAsistente(p5, "resTotalHoras");
    resEtiquetaPrecio = EtiquetaAsistente(p5, "resEtiquetaPrecio", QStringLiteral("Precio / Hora:"));
    resPrecio = EtiquetaAsistente(p5, "resPrecio");
    resTotal = EtiquetaAsistente(p5, "resTotal");
    resDescripcion = EtiquetaAsistente(p5, "resDescripcion");
    // The price row has an empty caption because its label is resEtiquetaPrecio, whose text
    // changes between hour and visit. The loop below recognises that row by its value label and
    // places the existing widget.
    const QList<QPair<QString, QLabel*>> filas = {
        {QStringLiteral("Periodicidad:"), resPeriodo},   {QStringLiteral("Total visitas:"), resVisitas},
        {QStringLiteral("Horas por visita:"), resHoras}, {QStringLiteral("Total horas:"), resTotalHoras},
        {QString(), resPrecio},                          {QStringLiteral("Total:"), resTotal},
        {QStringLiteral("Descripción:"), resDescripcion}};
    for (int i = 0; i < filas.size(); ++i) {
        g5->addWidget(filas[i].second == resPrecio ? resEtiquetaPrecio : new QLabel(filas[i].first, p5), i, 0);
        g5->addWidget(filas[i].second, i, 1);
    }
    paginas->addWidget(p5);

    auto* botones = new QHBoxLayout;
    BAtras = new QPushButton(QStringLiteral("Atrás"), this);
    BAtras->setObjectName(QStringLiteral("BAtras"));
    BSiguiente = new QPushButton(QStringLiteral("Siguiente"), this);
    BSiguiente->setObjectName(QStringLiteral("BSiguiente"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    botones->addStretch();
    botones->addWidget(BAtras);
    botones->addWidget(BSiguiente);
    botones->addWidget(BSalir);
    v->addLayout(botones);

    connect(BAtras, &QPushButton::clicked, this, &TFormasistenteContratos::BAtrasClick);
    connect(BSiguiente, &QPushButton::clicked, this, &TFormasistenteContratos::BSiguienteClick);
    connect(BSalir, &QPushButton::clicked, this, &TFormasistenteContratos::BSalirClick);
    connect(BDefinirServicios, &QPushButton::clicked, this, &TFormasistenteContratos::BDefinirServiciosClick);
    connect(BFichaOperario, &QPushButton::clicked, this, &TFormasistenteContratos::BFichaOperarioClick);
    connect(BRecalcular, &QPushButton::clicked, this, &TFormasistenteContratos::CalcularTotalHoras);
    // While a list is being filled or a line loaded, an index change is not a choice by the user
    // and must not bring in the description, price and duration of the service.
    connect(servicio, &QComboBox::currentIndexChanged, this, [this] {
        if (!cargando_)
            alElegirServicio();
    });
    connect(veces, &QLineEdit::textChanged, this, [this] { CalcularTotalVisitas(); });
    connect(nper, &QLineEdit::textChanged, this, [this] { CalcularTotalVisitas(); });
    connect(periodo, &QComboBox::currentIndexChanged, this, [this] {
        alCambiarPeriodo();
        CalcularTotalVisitas();
    });
    connect(horas, &QTimeEdit::timeChanged, this, [this] { CalcularTotalHoras(); });
    connect(precio, &QLineEdit::textChanged, this, [this] { CalcularImporte(); });
    // clicked reports the user's action only, not setChecked, which is why PrepararEdicion writes
    // the price captions itself.
    connect(porVisita, &QCheckBox::clicked, this, [this] { alMarcarPorVisita(); });
    // activated is not emitted by setCurrentIndex, so code that changes the filter must call
    // AplicarFiltroOperarios afterwards, as ElegirOperario and BSiguienteClick do.
    connect(filtroOperarios, &QComboBox::activated, this, [this] { AplicarFiltroOperarios(); });
    connect(operario, &QComboBox::currentIndexChanged, this, [this] { mostrarDatosOperario(); });
    // The initial period was set before its signal was connected, so the visibility of the
    // weekdays is settled here by hand.
    alCambiarPeriodo();
    cargando_ = false;
}

// Reloads the services and keeps the current choice if it still exists. The first entry is blank
// with code 0, which means no service; a service that has disappeared falls back to it.
void TFormasistenteContratos::cargarServicios()
{
    const int antes = ServicioElegido();
    // Clearing and refilling moves the index. The flag stops those moves from replacing a price or
    // description already on the pages.
    cargando_ = true;
    servicios_.clear();
    servicio->clear();
    servicio->addItem(QString(), 0);
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name, description, price, duration\n"
                                                   "from services\n"
                                                   "order by name"));
        while (Siguiente(q)) {
            TServicioLista s{q.value(0).toInt(), TextoBD(q.value(1)), TextoBD(q.value(2)), q.value(3).toDouble(),
                             q.value(4).toDouble()};
            servicios_ << s;
            servicio->addItem(s.name, s.code);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormasistenteContratos:\r") + e.texto());
    }
    const int i = servicio->findData(antes);
    servicio->setCurrentIndex(i < 0 ? 0 : i);
    cargando_ = false;
}

// Refills only the guards in memory; the combo changes when AplicarFiltroOperarios runs. The left
// joins keep guards who have no default service or no zone, and disabled guards are left out.
void TFormasistenteContratos::cargarOperarios()
{
    operarios_.clear();
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select w.code, w.name, w.defservice, w.zone,\n"
                                                   "z.name as zonename,\n"
                                                   "s.name as servicename\n"
                                                   "from workers w\n"
                                                   "left join services s on w.defservice = s.code\n"
                                                   "left join zones z on w.zone = z.code\n"
                                                   "where w.disabled = 'F'\n"
                                                   "order by w.name"));
        while (Siguiente(q))
            operarios_ << TOperarioLista{q.value(0).toInt(), TextoBD(q.value(1)), q.value(2).toInt(), q.value(3).toInt(),
                                         TextoBD(q.value(4)), TextoBD(q.value(5))};
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormasistenteContratos:\r") + e.texto());
    }
}

// Rebuilds the guard combo from the loaded list without querying again. The chosen guard stays
// selected if the filter lets it through; otherwise the blank entry, code 0, is selected.
void TFormasistenteContratos::AplicarFiltroOperarios()
{
    int filtro = filtroOperarios->currentIndex();
    // A client without a zone would match nobody useful, so the user is told and the filter falls
    // back to all guards, in the combo as well as in the local variable.
    if (filtro == filtroZonaCliente && ctx_.zonaCliente < 1) {
        MostrarMensaje(QStringLiteral("El %1 no tiene zona asignada").arg(QStringLiteral("Cliente")), 1, 0);
        filtro = filtroTodos;
        filtroOperarios->setCurrentIndex(filtroTodos);
    }
    const int elegido = OperarioElegido();
    const int serv = ServicioElegido();
    // Signals are blocked while the combo is rebuilt, so the guard's details are refreshed once,
    // by the call at the end, and not at each change of index.
    const QSignalBlocker bloqueo(operario);
    operario->clear();
    operario->addItem(QString(), 0);
    for (const TOperarioLista& o : operarios_) {
        if (filtro == filtroServicioDefecto && o.defservice != serv)
            continue;
        if (filtro == filtroZonaCliente && o.zone != ctx_.zonaCliente)
            continue;
        operario->addItem(o.name, o.code);
    }
    const int i = operario->findData(elegido);
    operario->setCurrentIndex(i < 0 ? 0 : i);
    mostrarDatosOperario();
}

void TFormasistenteContratos::mostrarDatosOperario()
{
    const int c = OperarioElegido();
    QString servicioNombre, zona;
    for (const TOperarioLista& o : operarios_)
        if (o.code == c && c > 0) {
            servicioNombre = o.servicename;
            zona = o.zonename;
        }
    servicioDefecto->setText(c > 0 ? QStringLiteral("Servicio por defecto: ") + servicioNombre : QString());
    zonaOperario->setText(c > 0 ? QStringLiteral("Zona: ") + zona : QString());
}

// Copies the defaults of the chosen service into the other pages. The blank entry normally matches
// no service and changes nothing. Setting the price and the hours emits their signals, which
// recalculate the totals.
void TFormasistenteContratos::alElegirServicio()
{
    const int c = ServicioElegido();
    for (const TServicioLista& s : servicios_) {
        if (s.code != c)
            continue;
        // A blank description in the service does not erase the text already written.
        if (!s.description.trimmed().isEmpty())
            descripcion->setPlainText(s.description);
        precio->setText(QString::number(s.price, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
        // The duration is stored as a fraction of a day: 0,0625 times 24 gives 1,5 hours, shown as
        // 01:30. With no duration the hours stay as they are.
        if (s.duration > 0)
            PonerHorasVisita(s.duration * 24);
        int puntos = 0;
        try {
            puntos = ValorUnico(db_, QStringLiteral("select count(*) from servicebuttons where service = ?"), {c}).toInt();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormasistenteContratos:\r") + e.texto());
            // After a failed count the number of points is unknown; 1 avoids a second message
            // claiming that the service has none.
            puntos = 1;
        }
        if (puntos == 0)
            MostrarMensaje(QStringLiteral("El servicio \"%1\" no tiene ningún punto asignado, por lo que\r\n"
                                          "no podrá usarlo en el control de presencia.\r\n"
                                          "Todo servicio debe tener algún punto asignado, aunque sea ficticio.")
                               .arg(s.name),
                           1, 0);
        break;
    }
}

// Shows or hides the weekday boxes. Hidden boxes keep their ticks, and DiasMarcados still reports
// them.
void TFormasistenteContratos::alCambiarPeriodo()
{
    // Day-based periods take no weekdays.
    const bool verDias = periodo->currentIndex() > perDiasNaturales;
    for (QCheckBox* d : dias)
        d->setVisible(verDias);
}

// Multiplies the visits per period by the periods between the contract's dates: 2 visits in each
// of 12 periods give 24. It runs on each keystroke, so unreadable or zero values simply leave the
// previous total in place.
void TFormasistenteContratos::CalcularTotalVisitas()
{
    if (calculando_)
        return;
    int v = 0, n = 0;
    if (!EnteroAsistente(veces->text(), v) || !EnteroAsistente(nper->text(), n) || v == 0 || n == 0
        || periodo->currentIndex() < 0)
        return;
    // From here to the end there must be no early return: the flag, the three disabled controls
    // and the wait cursor are all restored below.
    calculando_ = true;
    total_visitas->clear();
    veces->setEnabled(false);
    nper->setEnabled(false);
    periodo->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int periodos = ContarPeriodos(periodo->currentIndex(), n, ctx_.inicio, ctx_.fin);
    // Without both dates the total stays blank and can be typed by hand. The product is made in 64
    // bits so that it cannot overflow; a total beyond the int range is later refused by
    // EnteroAsistente.
    if (ctx_.inicio.isValid() && ctx_.fin.isValid())
        total_visitas->setText(QString::number(qint64(periodos) * v));
    veces->setEnabled(true);
    nper->setEnabled(true);
    periodo->setEnabled(true);
    QApplication::restoreOverrideCursor();
    calculando_ = false;
}

// Multiplies the hours of one visit by the visits, in decimal hours: 01:30 for 24 visits gives
// "36,00". A total typed by hand is replaced, whether the call comes from the button, a change of
// hours or entering the page.
void TFormasistenteContratos::CalcularTotalHoras()
{
    int visitas = 0;
    if (!EnteroAsistente(total_visitas->text(), visitas)) {
        // LeerNumero cannot read this text as a number, so the hours page will not let the user
        // continue until there is a usable number of visits.
        total_horas->setText(QStringLiteral("00:00"));
        return;
    }
    total_horas->setText(Formato82(HorasVisita() * visitas).trimmed());
}

// Multiplies the price by visits or by hours, according to the check box, and rounds to cents: 36
// hours at 12,50 give 450,00. If either value cannot be read the amount is cleared, so an old one
// never remains beside new data.
void TFormasistenteContratos::CalcularImporte()
{
    double factor = 0, p = 0;
    bool vacio = false;
    const bool ok = LeerNumero(porVisita->isChecked() ? total_visitas->text() : total_horas->text(), factor)
                    && TFormServicios::LeerPrecio(precio->text(), p, vacio) && !vacio;
    if (!ok) {
        total->clear();
        return;
    }
    total->setText(Formato82(std::round(factor * p * 100) / 100));
}

// Switches the captions of the price page and of the summary to the chosen unit, then
// recalculates, because the same price now multiplies another total.
void TFormasistenteContratos::alMarcarPorVisita()
{
    const bool visita = porVisita->isChecked();
    const QString unidad = visita ? QStringLiteral("Visita") : QStringLiteral("Hora");
    etiquetaPrecio->setText(QStringLiteral("Precio / ") + unidad);
    multiplicarPrecio->setText(QStringLiteral("x ") + (visita ? total_visitas->text() : total_horas->text())
                               + (visita ? QStringLiteral(" Visitas") : QStringLiteral(" Horas")));
    resEtiquetaPrecio->setText(QStringLiteral("Precio / ") + unidad + QLatin1Char(':'));
    total->clear();
    CalcularImporte();
}

QString TFormasistenteContratos::captionPrecio() const { return etiquetaPrecio->text(); }

// Accepts the dialog if the three totals have some text; it does not check that they are numbers,
// which the earlier pages do for visits and hours. On false the wizard just stays open.
bool TFormasistenteContratos::ComprobarFinalizar()
{
    if (total_visitas->text().trimmed().isEmpty() || total_horas->text().trimmed().isEmpty()
        || total->text().trimmed().isEmpty())
        return false;
    accept();
    return true;
}

int TFormasistenteContratos::PaginaActual() const { return paginas->currentIndex(); }

// Shows a page and recalculates its figures, also when coming back to it, so changes on earlier
// pages carry through. It does not check the range of p; the callers keep it between the first
// page and the summary.
void TFormasistenteContratos::irAPagina(int p)
{
    paginas->setCurrentIndex(p);
    BAtras->setEnabled(p > pgServicio);
    BSiguiente->setText(p == pgResumen ? QStringLiteral("Finalizar") : QStringLiteral("Siguiente"));
    switch (p) {
    case pgPeriodicidad:
        CalcularTotalVisitas();
        break;
    case pgHoras:
        CalcularTotalHoras();
        break;
    case pgPrecio:
        CalcularImporte();
        break;
    case pgResumen:
        llenarResumen();
        break;
    default:
        break;
    }
}

void TFormasistenteContratos::llenarResumen()
{
    resPeriodo->setText(veces->text() + QStringLiteral(" veces cada ") + nper->text() + QLatin1Char(' ')
                        + NombrePeriodo(periodo->currentIndex()));
    resVisitas->setText(total_visitas->text());
    // formato_hhmm is given a fraction of a day, so the decimal hours are divided by 24: 1,5
    // becomes 0,0625.
    resHoras->setText(formato_hhmm(HorasVisita() / 24));
    resTotalHoras->setText(total_horas->text());
    resPrecio->setText(precio->text() + QStringLiteral("€"));
    resTotal->setText(total->text() + QStringLiteral("€"));
    resDescripcion->setText(descripcion->toPlainText());
}

// Checks the current page and moves on. In the switch, break means the page is correct and return
// means staying on it, so a new check must return after its message.
void TFormasistenteContratos::BSiguienteClick()
{
    switch (PaginaActual()) {
    case pgServicio:
        if (ServicioElegido() <= 0) {
            QString caption = etiquetaServicio->text();
            caption.remove(QLatin1Char(':'));
            MostrarMensaje(QStringLiteral("Falta dato.\rDebe especificar %1").arg(caption.trimmed()), 1, 0);
            return;
        }
        break;
    case pgPeriodicidad: {
        int visitas = 0, cada = 0;
        // A period length below 1 gives no periods to count, whatever total is typed by hand.
        if (!EnteroAsistente(total_visitas->text(), visitas) || visitas < 1 || !EnteroAsistente(nper->text(), cada)
            || cada < 1) {
            MostrarMensaje(QStringLiteral("Los datos de periodicidad son incorrectos"), 1, 0);
            return;
        }
        // Prepares the caption of the hours page with the total just checked, which may have been
        // typed by hand.
        multiplicarHoras->setText(QStringLiteral("x ") + total_visitas->text() + QStringLiteral(" Visitas"));
        break;
    }
    case pgHoras: {
        double h = 0;
        if (!LeerNumero(total_horas->text(), h) || h <= 0) {
            MostrarMensaje(QStringLiteral("Dato incorrecto:\r%1").arg(QStringLiteral("horas")), 1, 0);
            return;
        }
        // The total of hours may have been typed by hand, which triggers no calculation, so the
        // amount is brought up to date here.
        CalcularImporte();
        break;
    }
    case pgPrecio: {
        // An empty price counts as zero, and zero is accepted; only unreadable or negative prices
        // hold the user back.
        if (precio->text().trimmed().isEmpty())
            precio->setText(QStringLiteral("0,00"));
        double p = 0;
        bool vacio = false;
        if (!TFormServicios::LeerPrecio(precio->text(), p, vacio) || vacio || p < 0) {
            MostrarMensaje(QStringLiteral("Dato incorrecto:\r%1").arg(captionPrecio()), 3, 0);
            return;
        }
        // Chooses the filter for the guard page. With a guard already chosen everyone is listed,
        // so that the filter cannot drop that choice; otherwise the client's zone is used if there
        // is one, and failing that the filter stays as it was.
        if (OperarioElegido() > 0)
            filtroOperarios->setCurrentIndex(filtroTodos);
        else if (ctx_.zonaCliente > 0)
            filtroOperarios->setCurrentIndex(filtroZonaCliente);
        AplicarFiltroOperarios();
        break;
    }
    // The guard is optional: the line can go on with code 0.
    case pgOperario:
        break;
    case pgResumen: {
        const QPair<int, int> clave(ServicioElegido(), OperarioElegido());
        // A service may appear in several lines with different guards, but not twice with the same
        // one. The test is skipped while the service is still the one PrepararEdicion received, so
        // that an edited line can be finished without changing it.
        if (ctx_.lineas.contains(clave) && servicioedit != clave.first) {
            MostrarMensaje(QStringLiteral("El servicio ya está en el contrato."), 1, 0);
            return;
        }
        ComprobarFinalizar();
        return;
    }
    default:
        return;
    }
    irAPagina(PaginaActual() + 1);
}

// Going back checks nothing, so the user can leave a page with incorrect data in order to correct
// an earlier one.
void TFormasistenteContratos::BAtrasClick()
{
    if (PaginaActual() > pgServicio)
        irAPagina(PaginaActual() - 1);
}

void TFormasistenteContratos::BSalirClick() { reject(); }

// Opens the services window at the current service. The inner block destroys that window before
// the list is read again. As the reload already restores the selection, choosing the same service
// emits nothing and the price and description on the pages survive.
void TFormasistenteContratos::BDefinirServiciosClick()
{
    const int actual = ServicioElegido();
    {
        TFormServicios f(db_, this);
        if (actual > 0)
            f.MoverAServicio(actual);
        ServicioDialogos::actual().ejecutar(f);
    }
    cargarServicios();
    ElegirServicio(actual);
}

void TFormasistenteContratos::BFichaOperarioClick()
{
    AbrirFichaOperario(OperarioElegido(), VarianteFichaOperario::SoloConOperario, this);
    // The record may have changed the guard's name, zone or default service, so the list is read
    // again before filtering. A guard who was disabled there disappears and the choice becomes
    // blank.
    cargarOperarios();
    AplicarFiltroOperarios();
}

// The blank entry holds 0 and an empty combo converts to 0 as well, so callers only need to test
// for a code above 0.
int TFormasistenteContratos::ServicioElegido() const { return servicio->currentData().toInt(); }
QString TFormasistenteContratos::NombreServicio() const { return ServicioElegido() > 0 ? servicio->currentText() : QString(); }
int TFormasistenteContratos::OperarioElegido() const { return operario->currentData().toInt(); }

// Selects by code and returns false, changing nothing, if it is not in the list. A real change
// also brings in the defaults of the service, unless cargando_ is set.
bool TFormasistenteContratos::ElegirServicio(int codigo)
{
    const int i = servicio->findData(codigo);
    if (i < 0)
        return false;
    servicio->setCurrentIndex(i);
    return true;
}

bool TFormasistenteContratos::ElegirOperario(int codigo)
{
    int i = operario->findData(codigo);
    // The guard may only be hidden by the filter, so the search is repeated with all guards
    // listed. It still fails for a guard who is not in the loaded list, such as a disabled one.
    if (i < 0 && codigo > 0) {
        filtroOperarios->setCurrentIndex(filtroTodos);
        AplicarFiltroOperarios();
        i = operario->findData(codigo);
    }
    if (i < 0)
        return false;
    operario->setCurrentIndex(i);
    return true;
}

double TFormasistenteContratos::HorasVisita() const { return horas->time().msecsSinceStartOfDay() / 3600000.0; }

void TFormasistenteContratos::PonerHorasVisita(double horasVisita)
{
    // Rounding to whole milliseconds keeps a tiny binary error from turning 01:30 into 01:29. The
    // remainder keeps the value inside one day, since QTime has no 24:00: 25 hours become 01:00.
    const qint64 ms = qint64(std::llround(horasVisita * 3600000.0)) % (24LL * 3600000);
    horas->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Packs the ticks into one number with Monday in the lowest bit: Monday to Friday give 31, and
// Sunday alone gives 64. MarcarDias does the reverse and ignores higher bits.
int TFormasistenteContratos::DiasMarcados() const
{
    int bits = 0;
    for (int i = 0; i < 7; ++i)
        if (dias[i]->isChecked())
            bits |= 1 << i;
    return bits;
}

void TFormasistenteContratos::MarcarDias(int bits)
{
    for (int i = 0; i < 7; ++i)
        dias[i]->setChecked((bits >> i) & 1);
}

// Loads an existing line with its stored figures and recalculates none of them. Each signal that
// would do so is held back, by the two flags or by blocking the widget. The visit length comes in
// hours, not as a fraction of a day.
void TFormasistenteContratos::PrepararEdicion(int service, int times, int pernum, int period, int tottimes,
                                              double horasVisita, double totduration, double price, bool precioPorVisita,
                                              double totprice, int days, int worker, const QString& comments)
{
    // Remembered for the duplicate test on the summary page.
    servicioedit = service;
    cargando_ = true;
    calculando_ = true;
    ElegirServicio(service);
    veces->setText(QString::number(times));
    nper->setText(QString::number(pernum));
    // A period code outside the known range falls back to months, so the combo always has a valid
    // selection.
    periodo->setCurrentIndex(period >= perDiasLaborables && period <= perAnos ? period : perMeses);
    total_visitas->setText(QString::number(tottimes));
    {
        const QSignalBlocker b(horas);
        PonerHorasVisita(horasVisita);
    }
    total_horas->setText(Formato82(totduration).trimmed());
    {
        const QSignalBlocker b(precio);
        precio->setText(QString::number(price, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    porVisita->setChecked(precioPorVisita);
    MarcarDias(days);
    ElegirOperario(worker);
    if (!comments.trimmed().isEmpty())
        descripcion->setPlainText(comments);
    calculando_ = false;
    cargando_ = false;
    // Called directly because the combo emits nothing when the period was already the selected
    // one.
    alCambiarPeriodo();
    // The captions are set here and not through alMarcarPorVisita, which would recalculate the
    // amount and lose the stored one.
    const QString unidad = precioPorVisita ? QStringLiteral("Visita") : QStringLiteral("Hora");
    etiquetaPrecio->setText(QStringLiteral("Precio / ") + unidad);
    resEtiquetaPrecio->setText(QStringLiteral("Precio / ") + unidad + QLatin1Char(':'));
    total->setText(Formato82(totprice));
}

// Pads with spaces on the left up to eight characters, so 36 gives three spaces and "36,00".
// Longer numbers are not cut. Callers that need no padding trim the result.
QString TFormasistenteContratos::Formato82(double valor)
{
    // asprintf writes "." whatever the locale; the user reads ",".
    return QString::asprintf("%8.2f", valor).replace(QLatin1Char('.'), QLatin1Char(','));
}

bool TFormasistenteContratos::LeerNumero(const QString& texto, double& valor)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    valor = t.toDouble(&ok);
    return ok && std::isfinite(valor);
}
