#include "korcentral/shell/form_main.h"
#include "korcentral/shell/consola_servicios.h"
#include "korcentral/shell/panel_terminales.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/descarga_masiva.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/seguimiento_web.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/shell/form_config.h"
#include "korcentral/shell/form_res_turno.h"
#include "korcentral/engine/hilos_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/shell/form_ver_registros.h"
#include "korcentral/shell/lanzadores_central.h"
#include "korcentral/shell/form_solic_pin.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/core/control_instalacion.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/conexion.h"
#include "shared/localizador.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "korcentral/shell/vista_previa_central.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "platform/senales.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/dialogos_gestor.h"
#include "shared/estado.h"
#include "shared/inicio_principal.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <unistd.h>

namespace central {

namespace {
// Section of the program's ini file with the window's placement.
const QString kSeccionPosicionMain = QStringLiteral("main");

// Since the last tracking report and the last mass-download check (the
// master timer's periods, on the monotonic clock); one never started runs
// at the next tick.
QElapsedTimer fmHoraSeguimiento;
QElapsedTimer fmHoraDescargaMasiva;

// The longest the tick's reads wait for the first service-control cycle of
// a connection: the console's own period.
constexpr qint64 kEsperaPrimerCicloMs = 10000;

// Set while the connection's start connects the terminals whose event it
// has already written with its other rows.
bool fmEventoTerminalesEscrito = false;

void fmPararTrabajo(std::unique_ptr<TTrabajoTick>& t, QThread* ventana);

// Right after a connection the services come first: the tick's reads (the
// console's, the displaced-desk check, whose claim was just made, and the
// mass-download check) gather until the first service-control cycle has
// ended, never longer than the console's period. On a slow link their round
// trips would otherwise share it with the cycle. `activo`: connected,
// controlling and not closing.
bool fmEsperaPrimerCiclo(const GestorHilos& hilos, bool activo)
{
    if (!activo)
        return false;
    const auto* hilo = dynamic_cast<const THiloProcesoServicios*>(hilos.Hilo(HiloClase::Proceso));
    return hilo && !hilo->isFinished() && hilo->PrimerCicloPendiente(kEsperaPrimerCicloMs);
}

// Whether more than `segundos` whole seconds have gone by since `desde`
// started; one never started has.
bool fmPasados(const QElapsedTimer& desde, qint64 segundos) { return !desde.isValid() || desde.elapsed() / 1000 > segundos; }

// This desk's own monotonic clock, for the link's loss and recovery messages.
qint64 fmRelojMs()
{
    static QElapsedTimer reloj;
    if (!reloj.isValid())
        reloj.start();
    return reloj.elapsed();
}

// Holds the label of the last cycle, whose text changes twice at every
// cycle. Laid out in the status bar, each change made the bar and the window
// under it lay out and repaint whole; in a holder without a layout of its
// own, whose size never depends on the text, only the label repaints (it
// paints its own background, so nothing under it is painted again). The
// label fills the holder.
class SoporteEtiqueta : public QWidget {
public:
    SoporteEtiqueta(QLabel* etiqueta, QWidget* padre) : QWidget(padre), etiqueta_(etiqueta)
    {
        etiqueta_->setParent(this);
        etiqueta_->setAutoFillBackground(true);
        etiqueta_->setText(QStringLiteral("Ultimo proceso: 00:00:00"));
        alto_ = etiqueta_->sizeHint().height();
        etiqueta_->clear();
    }
    QSize sizeHint() const override { return {0, alto_}; }
    QSize minimumSizeHint() const override { return {0, alto_}; }

protected:
    void resizeEvent(QResizeEvent*) override { etiqueta_->setGeometry(rect()); }

private:
    QLabel* etiqueta_;
    int alto_ = 0;
};

// Back on the window's thread after a worker's job: its error is told, then
// what the job gave back runs (its own error told the same way).
void fmAvisarYSeguir(const QString& error, const std::function<void()>& despues)
{
    if (!error.isEmpty())
        AlertaProgramacion(QStringLiteral("Error en TFormMain:\r") + error);
    try {
        if (despues)
            despues();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormMain:\r") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
}
}  // namespace

namespace {
// The program's main window while it exists (the first one made), for the
// end without a display.
TFormMain* fmVentanaPrograma = nullptr;
}  // namespace

void TerminarSinPantalla(int codigo)
{
    TFormMain* w = fmVentanaPrograma;
    if (!w)
        return;
    fmVentanaPrograma = nullptr;
    std::fprintf(stderr, "korcentral: sin pantalla: se detiene el trabajo y se cede el control.\n");
    std::fflush(stderr);
    try {
        w->PararSinPantalla();
    } catch (...) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(codigo);
}

// The window's side of the threads' calls; they arrive as queued calls on
// the window thread (the engine posts them), so a thread never waits here.
class ReceptorVentanaMain : public ReceptorHilos {
public:
    explicit ReceptorVentanaMain(TFormMain* w) : w_(w) {}
    void ActivarActPant() override { w_->ActivarActPant(); }
    void ActivarActEventos() override { w_->ActivarActEventos(); }
    void ActivarActColas() override { w_->ActivarActColas(); }
    void ActivarActFicheros() override { w_->ActivarActFicheros(); }
    void CambiaEtiquetaProcesando() override { w_->CambiaEtiquetaProcesando(); }
    void CambiaEtiquetaUltProceso() override { w_->CambiaEtiquetaUltProceso(); }

private:
    TFormMain* w_;
};

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    if (!fmVentanaPrograma)
        fmVentanaPrograma = this;
    setObjectName(QStringLiteral("FormMain"));
    setMinimumSize(770, 570);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    Panel_menu = new QWidget(central);
    Panel_menu->setObjectName(QStringLiteral("Panel_menu"));
    Panel_menu->setFixedHeight(32);
    auto* h = new QHBoxLayout(Panel_menu);
    h->setContentsMargins(4, 2, 4, 2);
    auto boton = [this, h](const char* nombre, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), Panel_menu);
        b->setObjectName(QLatin1String(nombre));
        h->addWidget(b);
        return b;
    };
    BSalir = boton("BSalir", "Salir");
    BConfig = boton("BConfig", "Config");
    BConexion = boton("BConexion", "Conectar");
    BForzar = boton("BForzar", "Pedir datos");
    BSMS = boton("BSMS", "Enviar SMS");
    BEmail = boton("BEmail", "Enviar email");
    BManager = boton("BManager", "Abrir Gestor");
    label_status = new QLabel(Panel_menu);
    label_status->setObjectName(QStringLiteral("label_status"));
    h->addWidget(label_status, 1, Qt::AlignVCenter);
    v->addWidget(Panel_menu);

    // Console areas: services on the left; terminals, queue counters and
    // indicators (or the supervisor panel) and the captures tree on the
    // right; events at the bottom. Their views are filled by their own parts.
    auto* medio = new QHBoxLayout;
    auto area = [this](QWidget* padre, const char* nombre) {
        auto* w = new QWidget(padre);
        w->setObjectName(QLatin1String(nombre));
        return w;
    };
    Panel_servicios = area(central, "Panel_servicios");
    Panel_servicios->setMinimumWidth(350);
    medio->addWidget(Panel_servicios, 1);
    auto* vserv = new QVBoxLayout(Panel_servicios);
    vserv->setContentsMargins(0, 0, 0, 0);
    consola_servicios = new TConsolaServicios(this, Panel_servicios);
    vserv->addWidget(consola_servicios);
    auto* derecha = new QVBoxLayout;
    panel_modems = area(central, "panel_modems");
    panel_modems->setMinimumHeight(160);
    auto* vm = new QVBoxLayout(panel_modems);
    vm->setContentsMargins(0, 0, 0, 0);
    Panel_colas = area(panel_modems, "Panel_colas");
    auto* vc = new QVBoxLayout(Panel_colas);
    vc->setContentsMargins(2, 2, 2, 2);
    auto cola = [this, vc, &area](const char* panel, const char* etiqueta, const char* boton, QLabel*& l, QPushButton*& b) {
        QWidget* p = area(Panel_colas, panel);
        auto* hc = new QHBoxLayout(p);
        hc->setContentsMargins(0, 0, 0, 0);
        l = new QLabel(p);
        l->setObjectName(QLatin1String(etiqueta));
        b = new QPushButton(QStringLiteral("Ver"), p);
        b->setObjectName(QLatin1String(boton));
        hc->addWidget(l, 1);
        hc->addWidget(b);
        vc->addWidget(p);
        return p;
    };
    Panel_cola_avisos = cola("Panel_cola_avisos", "lcolaavisos", "BVerColaAvisos", lcolaavisos, BVerColaAvisos);
    Panel_cola_desc = cola("Panel_cola_desc", "lcoladescargas", "BVerColaDesc", lcoladescargas, BVerColaDesc);
    Panel_ficheros_reenvio = cola("Panel_ficheros_reenvio", "lcolareenvios", "BVerColaReenvios", lcolareenvios, BVerColaReenvios);
    vm->addWidget(Panel_colas);
    Panel_indic = area(panel_modems, "Panel_indic");
    vm->addWidget(Panel_indic);
    derecha->addWidget(panel_modems, 1);
    Panel_ficheros = area(central, "Panel_ficheros");
    derecha->addWidget(Panel_ficheros, 1);
    // The services' status texts are the long ones: they get the larger share.
    medio->setStretch(0, 3);
    medio->addLayout(derecha, 2);
    Panel_eventos = area(central, "Panel_eventos");
    Panel_eventos->setMinimumHeight(150);
    auto* ve = new QVBoxLayout(Panel_eventos);
    ve->setContentsMargins(0, 0, 0, 0);
    Panel_eventos_op = area(Panel_eventos, "Panel_eventos_op");
    ve->addStretch(1);
    ve->addWidget(Panel_eventos_op);
    vista_eventos = new TVistaEventos(Panel_eventos, Panel_eventos_op, this);
    vista_eventos->conectado = [this] { return conectado; };
    vista_eventos->pedirRecarga = [this] { act_eventos = true; };
    // The services grid's menu filters this list and prints a service's events.
    vista_eventos->servicioActualConsola = [this] { return consola_servicios->ServicioActual(); };
    vista_eventos->marcarMenuFiltro = [this](bool m) { consola_servicios->m_filtrar_eventos->setChecked(m); };
    QObject::disconnect(consola_servicios->m_filtrar_eventos, &QAction::triggered, nullptr, nullptr);
    connect(consola_servicios->m_filtrar_eventos, &QAction::triggered, this,
            [this](bool marcado) { vista_eventos->filtrareventosClick(TVistaEventos::OrigenFiltro::Menu, marcado); });
    QObject::disconnect(consola_servicios->m_imp_eventos, &QAction::triggered, nullptr, nullptr);
    connect(consola_servicios->m_imp_eventos, &QAction::triggered, this,
            [this] { vista_eventos->m_imp_eventosClick(consola_servicios->ServicioActual()); });

    panel_superv = new QFrame(panel_modems);
    panel_superv->setObjectName(QStringLiteral("panel_superv"));
    panel_superv->setAutoFillBackground(true);
    QPalette pal = panel_superv->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    panel_superv->setPalette(pal);
    auto* vs = new QVBoxLayout(panel_superv);
    Label_info_superv = new QLabel(
        QStringLiteral("Este programa está en modo supervisor: sólo observa el estado de los servicios.\n"
                       "El control real de los servicios debe realizarlo otro PC."),
        panel_superv);
    Label_info_superv->setObjectName(QStringLiteral("Label_info_superv"));
    Label_superv = new QLabel(panel_superv);
    Label_superv->setObjectName(QStringLiteral("Label_superv"));
    vs->addWidget(Label_info_superv);
    vs->addWidget(Label_superv, 0, Qt::AlignHCenter);
    panel_superv->hide();
    vm->addWidget(panel_superv, 1);
    v->addLayout(medio, 1);
    v->addWidget(Panel_eventos);
    panel_terminales = new TPanelTerminales(this);
    setCentralWidget(central);

    for (int i = 0; i < 5; ++i) {
        StatusBar[i] = new QLabel(this);
        StatusBar[i]->setObjectName(QStringLiteral("StatusBar%1").arg(i));
        if (i < 4)
            statusBar()->addWidget(StatusBar[i], 0);
        else
            statusBar()->addWidget(new SoporteEtiqueta(StatusBar[i], this), 1);
    }

    // The tick's database work runs on a worker of its own; its results
    // come back as queued calls.
    trabajo_ = std::make_unique<TTrabajoTick>();
    connect(trabajo_.get(), &TTrabajoTick::Hecho, this, &TFormMain::TrabajoTickHecho, Qt::QueuedConnection);

    Tempo = new QTimer(this);
    Tempo->setObjectName(QStringLiteral("Tempo"));
    Tempo->setInterval(1000);
    connect(Tempo, &QTimer::timeout, this, &TFormMain::TempoTimer);
    connect(BSalir, &QPushButton::clicked, this, &QWidget::close);
    connect(BConexion, &QPushButton::clicked, this, &TFormMain::BConexionClick);
    connect(BConfig, &QPushButton::clicked, this, &TFormMain::BConfigClick);
    connect(BManager, &QPushButton::clicked, this, &TFormMain::BManagerClick);
    connect(BVerColaAvisos, &QPushButton::clicked, this, [this] { VerCola(0); });
    connect(BVerColaDesc, &QPushButton::clicked, this, [this] { VerCola(1); });
    connect(BVerColaReenvios, &QPushButton::clicked, this, [this] { VerCola(2); });

    // Worker threads reach the window only through queued calls; the
    // maintenance alert plays its sound here.
    // What goes wrong with the local store is told in the status bar too;
    // it may be met on any thread, so it is posted here.
    FijarAvisoAlmacen([ventana = QPointer<TFormMain>(this)](const QString& texto) {
        QMetaObject::invokeMethod(
            qApp,
            [ventana, texto] {
                if (ventana)
                    ventana->EstadoTexto(texto, Qt::red);
            },
            Qt::QueuedConnection);
    });
    hilos_ = std::make_unique<GestorHilos>();
    hilos_->EstablecerEscritorEventos([this](int tipo, const QString& texto) { NuevoEventoMain(0, 0, tipo, texto); });
    receptor_ = std::make_unique<ReceptorVentanaMain>(this);
    RegistrarReceptorHilos(this, receptor_.get());
    SalidasAlertaMantenimiento().sonido = [](const QString& fichero) { ReproducirSonido(fichero); };
    SalidasAlertaMantenimiento().email = EnviarEmailSinEsperar;
    SalidasAlertaMantenimiento().seguimiento = [](const QString& texto) {
        EnviarEventoSeguimientoWeb(TipoEvento::Inicio, texto);
    };
    // The settings that depend on this computer (time zone, sound files).
    AplicarDefectosEquipo(ajustes_central, dir_aplicacion);
    PublicarAjustes();
    RegistrarDialogoPinCentral();   // the terminals' PIN/PUK dialog

    ::TraducirFormulario(this);
    enlace_perdido = false;
    QString version;
    VersionPrograma(true, version);
    setWindowTitle(Leyenda());
    conectado = false;
    config_ok = false;
    DeshabilitarPantalla();
    Label_superv->clear();
    label_status->setText(QStringLiteral("Iniciando") + QStringLiteral(" ..."));
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionPosicionMain, QSize(1000, 700), true);
        consola_servicios->RestaurarOrden(ini, kSeccionPosicionMain);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FormCreate:\r") + QString::fromUtf8(e.what()));
    }
}

TFormMain::~TFormMain()
{
    if (fmVentanaPrograma == this)
        fmVentanaPrograma = nullptr;
    cerrando = true;
    cerrando_programa = true;
    FijarAvisoAlmacen({});
    fmPararTrabajo(trabajo_, thread());
    // A sequence the worker ran to its end has handed "DATA" back; its
    // result is never taken now.
    if (conectando_)
        TerminarSecuenciaConexion(false);
    try {
        hilos_->PararTodos();
        EsperarCapturas();
    } catch (...) {
    }
    RegistrarReceptorHilos(nullptr, nullptr);
    SalidasAlertaMantenimiento().sonido = nullptr;
    SalidasAlertaMantenimiento().email = nullptr;
    SalidasAlertaMantenimiento().seguimiento = nullptr;
    if (!modo_supervisor && Ajustes()->monitorweb)
        EnviarEventoSeguimientoWeb(TipoEvento::Cierre, QStringLiteral("Cierre de la aplicación."));
    EsperarSeguimientoWeb(9000);
    RetirarDialogoPinCentral();
    if (conectado)
        CerrarConexionDatos();
    cerrando_programa = false;
}

GestorHilos& TFormMain::Hilos() { return *hilos_; }

void TFormMain::PararSinPantalla()
{
    cerrando = true;
    cerrando_programa = true;
    Tempo->stop();
    try {
        hilos_->PararTodos();
    } catch (...) {
    }
    // Each terminal ends what it is doing (an SMS the modem is taking is
    // answered first) and its thread is joined; its row is freed below with
    // this run's end.
    for (auto& m : panel_terminales->modems)
        if (m)
            m->PararModem();
    for (auto& m : panel_terminales->modems) {
        try {
            m.reset();
        } catch (...) {
        }
    }
    try {
        EsperarCapturas();
    } catch (...) {
    }
    // The control row is given back whatever the moment. Connected, on
    // "DATA". Otherwise a connection sequence may be claiming it on the
    // worker (or the link is lost, and the worker gives it back when it
    // can): the worker's own connection frees it after what the worker runs,
    // and the worker is waited for (a question of the sequence to the
    // operator, who has no display now, gives up).
    if (conectado && !SecuenciaConexionEnCurso()) {
        CerrarConexionDatos();
        return;
    }
    if (!trabajo_)
        return;
    const QString cadena = cadena_conexion.isEmpty() ? cadena_secuencia_ : cadena_conexion;
    const QString equipo = instalacion.NombrePC, usuario = instalacion.NombreUsuario;
    trabajo_->Encargar(cadena, [equipo, usuario](QSqlDatabase db) {
        if (db.isValid() && db.isOpen())
            LiberarControlPC(db, equipo, usuario);
    });
    fmPararTrabajo(trabajo_, thread());
    if (conectando_)
        TerminarSecuenciaConexion(false);
}

QSqlDatabase TFormMain::DATA() const { return ConexionVentana(); }

QString TFormMain::Leyenda() const
{
    QString version;
    VersionPrograma(true, version);
    QString t = QStringLiteral("Korvanel ") + titulo_aplicacion + QStringLiteral(" v.") + version;
    if (conectado && modo_supervisor)
        t += QStringLiteral(" (") + QStringLiteral("MODO SUPERVISOR") + QLatin1Char(')');
    return t;
}

void TFormMain::EstablecerSplash(TFormSplash* splash) { splash_ = splash; }

void TFormMain::CerrarSplash()
{
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
        splash_ = nullptr;
    }
}

void TFormMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (primerShow_) {
        primerShow_ = false;
        Tempo->setInterval(1000);
        Tempo->start();
    }
    // Gone once the console is on the screen, active or not: another program
    // starting at the same moment may keep the keyboard for a long while.
    CerrarSplash();
}

void TFormMain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        CerrarSplash();
}

void TFormMain::closeEvent(QCloseEvent* e)
{
    // Only a tick of the master timer closes: a request from the operator is
    // confirmed and marks the program as closing; the next tick (every
    // second from then on) stops the threads and closes.
    if (!cierre_autorizado_) {
        e->ignore();
        if (!cerrando) {
            // The question, the event and the stop of the terminals.
            panel_terminales->PermisoCierreModems();
            if (!cerrando)
                return;
            MostrarAvisoCierre();
        }
        if (!en_tick_) {
            Tempo->stop();
            QTimer::singleShot(0, this, &TFormMain::TempoTimer);
        }
        return;
    }
    Tempo->stop();
    cerrando = true;
    cerrando_programa = true;
    PararHilos();
    // The tick's worker ends with what it runs (its waits are the database's
    // own, bounded).
    fmPararTrabajo(trabajo_, thread());
    resultado_pendiente_ = false;
    // The capture threads use their own connections and the files: the
    // program closes only after they have stopped.
    EsperarCapturas();
    act_eventos = true;
    if (conectado) {
        RecargarEventos();
        act_eventos = false;
    }
    if (conectado) {
        try {
            CerrarConexionDatos();
        } catch (const std::exception& ex) {
            AlertaProgramacion(QStringLiteral("Error en FormClose:\r") + QString::fromUtf8(ex.what()));
        }
    }
    if (TFormVerRegistros* v = VisorColaAbierto())
        v->close();
    CerrarSplash();
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionPosicionMain, true);
        consola_servicios->GuardarOrden(ini, kSeccionPosicionMain);
        if (!ini.guardar())
            AlertaProgramacion(QStringLiteral("Error en FormClose:\rNo se puede escribir ") + ini.ruta());
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error en FormClose:\r") + QString::fromUtf8(ex.what()));
    }
    e->accept();
}

void TFormMain::CerrarSinPreguntar()
{
    cerrando = true;
    cerrando_programa = true;
    // A tick waiting in a nested loop closes the window itself when it ends.
    if (!en_tick_) {
        Tempo->stop();
        QTimer::singleShot(0, this, &TFormMain::TempoTimer);
    }
}

void TFormMain::EstadoTexto(const QString& texto, const QColor& color)
{
    label_status->setText(texto);
    label_status->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void TFormMain::DeshabilitarPantalla()
{
    if (!enlace_perdido)
        EstadoTexto(QStringLiteral("Sin conexión de datos"), Qt::black);
    act_eventos = false;
    act_colas = false;
    RotulosColasSinDatos();
    for (int i = 0; i < 4; ++i)
        StatusBar[i]->clear();
    Panel_indic->hide();
    consola_servicios->OcultarIndicadores();
    HabilitarControles(Panel_menu, false, QStringLiteral("label_status"));
    BSalir->setEnabled(true);
    for (QWidget* p : {Panel_cola_avisos, Panel_cola_desc, Panel_ficheros_reenvio, Panel_eventos_op})
        HabilitarControles(p, false, QString());
    if (vista_eventos)
        vista_eventos->Check_ult_evento->setEnabled(false);
}

void TFormMain::HabilitarPantalla()
{
    panel_superv->setVisible(modo_supervisor);
    Panel_colas->setVisible(!modo_supervisor);
    Panel_indic->setVisible(!modo_supervisor);
    for (QWidget* p : {Panel_cola_avisos, Panel_cola_desc, Panel_ficheros_reenvio, Panel_eventos_op})
        HabilitarControles(p, true, QString());
    if (vista_eventos)
        vista_eventos->Check_ult_evento->setEnabled(true);
    HabilitarControles(Panel_menu, true, QStringLiteral("label_status"));
    BConexion->setEnabled(!modo_supervisor);
}

void TFormMain::ActivarActPant() { act_pant = true; }
void TFormMain::ActivarActEventos() { act_eventos = true; }
void TFormMain::ActivarActColas() { act_colas = true; }
void TFormMain::ActivarActFicheros() { act_ficheros = true; }

void TFormMain::CambiaEtiquetaProcesando()
{
    // A stall stays in view until the cycles complete again.
    if (vigia_ciclo_.Detenido())
        return;
    StatusBar[4]->setText(QStringLiteral("Procesando") + QStringLiteral(" ..."));
}

void TFormMain::CambiaEtiquetaUltProceso()
{
    // What waited for the first cycle goes at once (later cycles leave the
    // requests to the ticks).
    const auto* hilo = dynamic_cast<const THiloProcesoServicios*>(hilos_->Hilo(HiloClase::Proceso));
    if (!en_tick_ && hilo && hilo->CiclosEjecutados() <= 1)
        EnviarTrabajoTick();
    if (vigia_ciclo_.Detenido())
        return;
    StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ") + Ahora().toString(QStringLiteral("HH:mm:ss")));
}

void TFormMain::RecargarServicios()
{
    // The rows the tick's worker read; without them (no connection) the
    // grid is emptied.
    if (servicios_leidos_ && conectado)
        consola_servicios->FiltrarServiciosPant(*servicios_leidos_);
    else
        consola_servicios->FiltrarServiciosPant();
    consola_servicios->SituarIndicadores();
    // An open summary follows the definitions the console has just read
    // (a service KorGestor saved meanwhile), read off this thread.
    if (conectado && !cerrando) {
        LecturaResumen l = ResumenAbierto();
        if (l.servicio > 0)
            EncargarBD([l](QSqlDatabase db) mutable -> std::function<void()> {
                try {
                    LeerResumen(db, l);
                } catch (const std::exception&) {
                    // The console's own reload tells a lost link; the
                    // summary keeps what it showed.
                    return {};
                }
                return [l] { PintarResumen(l); };
            });
    }
}
void TFormMain::RecargarEventos()
{
    // Skipped while closing when the list never opened.
    if (!conectado || (cerrando && !vista_eventos->abierto()))
        return;
    if (eventos_leidos_) {
        QVector<FilaEvento> filas = std::move(*eventos_leidos_);
        eventos_leidos_.reset();
        vista_eventos->ActualizarEventos(std::move(filas));
        return;
    }
    // Outside the tick (the close): read here.
    vista_eventos->ActualizarEventos();
}
void TFormMain::RecargarFicheros() { panel_terminales->Actualiza_Ficheros(); }

void TFormMain::RotulosColasSinDatos()
{
    // Without counts each "Ver" still says which queue it shows.
    lcolaavisos->setText(QStringLiteral(" Avisos en cola"));
    lcolareenvios->setText(QStringLiteral(" Reenvíos pendientes"));
    lcoladescargas->setText(QStringLiteral(" Descargas pendientes"));
}

void TFormMain::ActualizarContadoresColas()
{
    if (!conectado) {
        RotulosColasSinDatos();
        return;
    }
    // Only the counts the tick's worker read are painted; asked without
    // them, the next tick reads them.
    if (!colas_leidas_) {
        act_colas = true;
        return;
    }
    {
        act_colas = false;
        cola_modificada = false;
        const ContadoresCola c = *colas_leidas_;
        colas_leidas_.reset();
        lcolaavisos->setText(TextoContadorAvisos(c.avisos));
        lcolareenvios->setText(TextoContadorReenvios(c.reenvios));
        lcoladescargas->setText(TextoContadorDescargas(c.descargas));
    }
    hora_act_colas_.start();
    // An open queue viewer follows, read off this thread.
    if (TFormVerRegistros* v = VisorColaAbierto()) {
        const VistaCola vista = v->vista();
        const bool desarrollo = EsModoDesarrollo();
        EncargarBD([v, vista, desarrollo](QSqlDatabase db) -> std::function<void()> {
            FilasCola f;
            try {
                f = LeerFilasCola(db, vista, desarrollo);
            } catch (const std::exception&) {
                // The counters' own read tells a lost link; the viewer keeps
                // what it showed.
                return {};
            }
            return [v, vista, f] {
                if (VisorColaAbierto() == v && v->vista() == vista)
                    v->MostrarFilas(f);
            };
        });
    }
}

void TFormMain::VerCola(int vista)
{
    static const VistaCola vistas[] = {VistaCola::Avisos, VistaCola::Descargas, VistaCola::Reenvios};
    static const char* const nombres[] = {"BVerColaAvisosClick", "BVerColaDescClick", "BVerColaReenviosClick"};
    const int i = qBound(0, vista, 2);
    try {
        MostrarVisorCola(this, kConexionPrincipal, vistas[i]);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en %1:\r").arg(QLatin1String(nombres[i])) + QString::fromUtf8(e.what()));
    }
}

void TFormMain::BConexionClick()
{
    // With terminals the button stops them; without, it starts them. Either
    // way the operator's choice holds until the operator changes it.
    BConexion->setEnabled(false);
    BConexion->setDown(true);
    try {
        if (panel_terminales->HayTerminales()) {
            terminales_apagados_ = true;
            panel_terminales->PararModems();
        } else if (!cerrando && !modo_supervisor && conectado && config_ok) {
            terminales_apagados_ = false;
            IniciarTerminales();
            if (!panel_terminales->HayTerminales()) {
                // Nothing was there to connect: the status line says so in
                // words that fit beside the buttons; the event, which the
                // operator can open whole, says where a terminal's port
                // comes from.
                const QString texto = QStringLiteral(
                    "No hay ningún terminal GSM configurado: este equipo no tiene puertos serie, o todos están en "
                    "\"Puertos excluidos\" de la configuración. Conecte el módem, o asígnele un puerto con la variable "
                    "KOR_PUERTOS_COM (por ejemplo COM3=/dev/ttyUSB0) y vuelva a abrir el programa.");
                NuevoEventoMain(0, 0, TipoEvento::FalloTecnico, texto);
                EstadoTexto(QStringLiteral("No hay ningún terminal GSM configurado (detalle en los eventos)."), Qt::red);
            }
        } else if (!cerrando && !modo_supervisor && conectado) {
            // Pressed before the system is configured: nothing can be
            // connected yet, and the operator is told why and what to do.
            MostrarMensaje(QStringLiteral("No se pueden conectar los terminales GSM: el sistema todavía no está configurado.\r\r"
                                          "Complete la configuración con el botón \"Config\" y vuelva a pulsar \"Conectar\"."),
                           1, 0);
        }
    } catch (...) {
    }
    BConexion->setText(panel_terminales->HayTerminales() ? QStringLiteral("Desconectar") : QStringLiteral("Conectar"));
    BConexion->setDown(false);
    BConexion->setEnabled(conectado && !modo_supervisor);
    if (!Tempo->isActive() && !en_tick_ && !primerShow_)
        Tempo->start();
}

void TFormMain::IniciarTerminales()
{
    if (!std::exchange(fmEventoTerminalesEscrito, false))
        NuevoEventoMain(0, 0, TipoEvento::Iniciado, QStringLiteral("Conexión de terminales."));
    desconectando_terminales = false;
    ConectarTerminales();
}

void TFormMain::ConectarTerminalesSiProcede()
{
    if (terminales_apagados_ || cerrando || modo_supervisor || !conectado || !config_ok || desconectando_terminales
        || panel_terminales->HayTerminales())
        return;
    try {
        IniciarTerminales();
    } catch (...) {
    }
    BConexion->setText(panel_terminales->HayTerminales() ? QStringLiteral("Desconectar") : QStringLiteral("Conectar"));
    BConexion->setEnabled(conectado && !modo_supervisor);
}

void TFormMain::BConfigClick()
{
    try {
        if (!FormConfigCentral()) {
            EntornoConfig e;
            e.db = [this] { return DATA(); };
            e.conectado = [this] { return conectado; };
            e.actEventos = [this] { act_eventos = true; };
            e.actColas = [this] { act_colas = true; };
            e.actFicheros = [this] { act_ficheros = true; };
            e.situarIndicadores = [this] {
                if (consola_servicios)
                    consola_servicios->SituarIndicadores();
            };
            e.comprobarConfig = [this] { return ComprobarConfig(); };
            e.configNoOk = [this] { config_ok = false; };
            e.cambiarIdHTTP = [this](int id) { return Hilos().CambiarIdHTTP(id); };
            e.forzarDescargaMasiva = [] { fmHoraDescargaMasiva.invalidate(); };
            e.evento = [this](int tipo, const QString& texto) { NuevoEventoMain(0, 0, tipo, texto); };
            e.tituloEventos = [this](const QString& modo) {
                if (vista_eventos && vista_eventos->Label_eventos)
                    vista_eventos->Label_eventos->setText(QStringLiteral("   Listado de eventos") + modo);
            };
            e.horaSincronizada = [this] { hora_sincro_.start(); };
            new TFormConfig(std::move(e), this);
        }
        FormConfigCentral()->MostrarVersionServidor(version_motor);
        FormConfigCentral()->Mostrar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BConfigClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormMain::BManagerClick() { AbrirProgramaGestorCentral(); }

void TFormMain::AplicarConfigLeida(const std::shared_ptr<AjustesCentral>& config, const QString& error, bool reenviar)
{
    // Only a whole row replaces the working copy.
    if (config)
        ajustes_central = *config;
    else if (!error.isEmpty())
        AlertaProgramacion(QStringLiteral("Error en CargarConfig:\r") + error);
    RestaurarAjustesIni();
    if (modo_debug)
        ajustes_central.debug = true;
    ajustes_central.reenviar = reenviar;
    AplicarAjustesCompartidos();
    PublicarAjustes();
}

void TFormMain::EncargarBD(TrabajoBD trabajo)
{
    if (!trabajo_) {
        // The worker has stopped (the close): the work runs here, still
        // the program's own work, which asks nobody.
        const TrabajoDesatendido desatendido;
        try {
            if (auto despues = trabajo(DATA()))
                despues();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormMain:\r") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
        return;
    }
    // Before the program's own connection string is known (a window driven
    // on a connection made for it), the worker attaches where "DATA" does.
    QString cadena = cadena_conexion;
    if (cadena.isEmpty() && !conectando_ && QSqlDatabase::contains(kConexionPrincipal))
        cadena = ConexionPrincipal().databaseName();
    ++encargos_pendientes_;
    trabajo_->Encargar(cadena, [this, trabajo = std::move(trabajo)](QSqlDatabase db) {
        std::function<void()> despues;
        QString error;
        std::exception_ptr fallo;
        try {
            despues = trabajo(db);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            fallo = std::current_exception();
        } catch (...) {
        }
        // The window is there until the worker has stopped.
        QMetaObject::invokeMethod(
            this,
            [this, despues = std::move(despues), error] {
                --encargos_pendientes_;
                const TrabajoDesatendido desatendido;
                fmAvisarYSeguir(error, despues);
            },
            Qt::QueuedConnection);
        // The worker decides on its connection from the failure.
        if (fallo)
            std::rethrow_exception(fallo);
    });
}

void TFormMain::ArrancarPararHilos()
{
    enlace_datos = conectado;
    hilos_->ArrancarPararHilos(*Ajustes(), modo_supervisor, conectado, config_ok, cerrando, instalacion.tipodatos);
}

void TFormMain::PararHilos()
{
    enlace_datos = conectado && !enlace_perdido;
    hilos_->PararTodos();
}

namespace {
// A maintenance SMS goes to the queue, or waits in the local store while
// the queue cannot take it, behind those of the same phone that wait there
// already (the worker's thread, in order with the other queue writes).
// True when the queue changed.
bool fmEncolarORetener(QSqlDatabase db, const QString& tel, const QString& texto, bool conectado)
{
    const int antes = SMSRetenidos();
    if (!HaySMSRetenido(tel) && conectado) {
        // No pause between the writer's tries: the tick's work waits behind.
        CopiaCola c;
        c.pausaMs = 0;
        if (NuevoAvisoCola(db, 0, tel, texto, TipoAviso::SMS, c))
            return true;
        // The writer has logged why.
        RetenerSMSMantenimiento(db, tel, texto, true);
        return false;
    }
    RetenerSMSMantenimiento(db, tel, texto);
    if (SMSRetenidos() > 0)
        EncolarSMSRetenidos(db, conectado);
    return SMSRetenidos() < antes + 1;
}

// Whether SMS rows for `tel` wait in the queue now (false when it cannot be
// read): a maintenance SMS then goes behind them.
bool fmSMSEsperandoEnCola(QSqlDatabase db, const QString& tel)
{
    try {
        return ValorUnico(db, QStringLiteral("select first 1 id from br_queue where tel = ? and type = ?"), {tel, TipoAviso::SMS})
            .isValid();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en SMSEsperandoEnCola:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}
}  // namespace

void TFormMain::AvisoMantenimiento(const QString& texto)
{
    const bool con = conectado;
    EncargarBD([this, texto, con](QSqlDatabase db) -> std::function<void()> {
        const int antes = SMSRetenidos();
        // What still waits from before goes first.
        if (antes > 0)
            EncolarSMSRetenidos(db, con);
        // The phones whose SMS could neither leave nor be queued (the data
        // link is down) wait for the connection instead of being lost.
        CopiaCola cola;
        cola.pausaMs = 0;
        const QStringList sinEnviar = central::AlertaMantenimiento(db, texto, {}, cola);
        bool cambio = SMSRetenidos() != antes;
        // Held whole, as a terminal would have sent it.
        for (const QString& tel : sinEnviar)
            cambio = fmEncolarORetener(db, tel, TextoSMSMantenimiento(texto), con) || cambio;
        if (!cambio)
            return {};
        return [this] { act_colas = true; };
    });
}

bool TFormMain::HaySMSRetenidos() const { return SMSRetenidos() > 0; }

void TFormMain::EncolarORetenerSMS(const QString& tel, const QString& texto)
{
    const bool con = conectado;
    EncargarBD([this, tel, texto, con](QSqlDatabase db) -> std::function<void()> {
        if (!fmEncolarORetener(db, tel, texto, con))
            return {};
        return [this] { act_colas = true; };
    });
}

void TFormMain::EncolarSiEspera(const QString& tel, const QString& texto, std::function<void(bool)> despues)
{
    const bool con = conectado;
    EncargarBD([this, tel, texto, con, despues = std::move(despues)](QSqlDatabase db) -> std::function<void()> {
        bool espera = HaySMSRetenido(tel);
        if (!espera && con && db.isValid() && db.isOpen())
            espera = fmSMSEsperandoEnCola(db, tel);
        bool cambio = false;
        if (espera)
            cambio = fmEncolarORetener(db, tel, texto, con);
        return [this, despues, espera, cambio] {
            if (cambio)
                act_colas = true;
            if (despues)
                despues(espera);
        };
    });
}

void TFormMain::EncolarAlertasPendientes()
{
    if (AvisosRetenidos() == 0 || encolando_retenidos_)
        return;
    encolando_retenidos_ = true;
    const bool con = conectado;
    EncargarBD([this, con](QSqlDatabase db) -> std::function<void()> {
        const int antes = SMSRetenidos();
        try {
            // Held SMS, and the event rows the store keeps for the database.
            EncolarSMSRetenidos(db, con);
        } catch (const std::exception& e) {
            AnotarRegistroErrores(QStringLiteral("Error en EncolarAlertasPendientes:\r") + QString::fromUtf8(e.what()));
        }
        const bool cambio = SMSRetenidos() != antes;
        return [this, cambio] {
            encolando_retenidos_ = false;
            if (cambio)
                act_colas = true;
        };
    });
}

void TFormMain::ForzarProceso() { hilos_->ForzarProceso(); }

void TFormMain::ConectarTerminales() { panel_terminales->ConectarModems(); }

void TFormMain::RefrescarConsola()
{
    // Views whose age passed their limit are reloaded as if asked.
    if (fmPasados(hora_act_eventos_, 15))
        act_eventos = true;
    if (!cerrando && fmPasados(hora_act_colas_, 30))
        act_colas = true;
    if (!cerrando && fmPasados(hora_act_ficheros_, 20))
        act_ficheros = true;
    // The reads go to the tick's worker, which runs them in one transaction
    // with the tick's other reads; their views are painted when they come.
    if (conectado) {
        if (act_pant) {
            act_pant = false;
            peticion_.servicios = true;
            hora_act_pant_.start();
        }
        if (act_eventos) {
            act_eventos = false;
            peticion_.eventos = true;
            hora_act_eventos_.start();
        }
        if (act_colas || cola_modificada.exchange(false)) {
            act_colas = false;
            peticion_.colas = true;
            hora_act_colas_.start();
        }
    }
    // The captures tree is a folder's listing: no statement.
    if (act_ficheros) {
        act_ficheros = false;
        RecargarFicheros();
        hora_act_ficheros_.start();
    }
}

void TFormMain::ComprobarPop()
{
    // Another computer changed the shared settings: the mailbox reception
    // follows the account's state at once.
    const bool popOk = Ajustes()->pop_ok;
    const bool existe = hilos_->Existe(HiloClase::POP);
    if (!popOk && existe) {
        hilos_->PararHiloPOP();
        const QString texto = QStringLiteral(
            "La configuración de la cuenta de captura M2M ha cambiado, y no es válida: La captura M2M queda detenida.");
        NuevoEventoMain(0, 0, TipoEvento::FalloTecnico, texto);
        AvisoMantenimiento(texto);
    } else if (popOk && !existe && !modo_supervisor && config_ok && !cerrando) {
        hilos_->IniciarHiloPOP();
        const QString texto = QStringLiteral(
            "La configuración de la cuenta de captura M2M ha cambiado, y es correcta: La captura M2M ha sido iniciada.");
        NuevoEventoMain(0, 0, TipoEvento::Iniciado, texto);
        AvisoMantenimiento(texto);
    }
}

void TFormMain::PurgarCola()
{
    if (modo_supervisor || !fmPasados(hora_purga_cola_, 3600))
        return;
    const auto a = Ajustes();
    if (conectado && a->vida_avisos) {
        peticion_.purga = true;
        peticion_.horasAvisos = a->horas_avisos;
    }
    hora_purga_cola_.start();
}

void TFormMain::NuevoEventoMain(int cliente, int turno, int tipo, const QString& evento, const QString& telefono)
{
    if (!conectado)
        return;
    if (modo_supervisor && tipo != TipoEvento::MensajeOperador)
        return;
    EncargarEvento(cliente, turno, tipo, evento, telefono);
}

void TFormMain::EncargarEvento(int cliente, int turno, int tipo, const QString& evento, const QString& telefono)
{
    EncargarBD([this, cliente, turno, tipo, evento, telefono](QSqlDatabase db) -> std::function<void()> {
        if (!EscribirEvento(db, cliente, turno, tipo, evento, telefono))
            return {};
        return [this] { act_eventos = true; };
    });
}

namespace {
// The purge of old events, with its own notice when asked; whether any went.
bool fmBorrarEventosAntiguos(QSqlDatabase db, int dias, bool anotar)
{
    const int n = BorrarEventosAntiguos(db, dias);
    if (n > 0 && anotar)
        EscribirEvento(db, 0, 0, TipoEvento::Informacion, QStringLiteral("Eliminados %1 eventos antiguos.").arg(n), {});
    return n > 0;
}
}  // namespace

void TFormMain::EliminaEventosAntiguos()
{
    if (!conectado)
        return;
    const int dias = ajustes_central.dias_borrar_eventos;
    const bool anotar = !modo_supervisor && Exhaustivo();
    EncargarBD([this, dias, anotar](QSqlDatabase db) -> std::function<void()> {
        if (!fmBorrarEventosAntiguos(db, dias, anotar))
            return {};
        return [this] { act_eventos = true; };
    });
}

void TFormMain::ComprobarRelojServidor(const QString& servidor)
{
    if (!conectado || modo_supervisor)
        return;
    const int desfase = ajustes_central.desfase_maximo_reloj;
    const bool exhaustivo = Exhaustivo();
    // The time server's answer is awaited off this thread, like the write.
    EncargarBD([this, servidor, desfase, exhaustivo](QSqlDatabase db) -> std::function<void()> {
        HoraServidor r;
        if (!SincronizarHoraServidor(servidor, &r))
            return {};
        const QString aviso = TextoDesfaseReloj(servidor, r, desfase);
        bool escrito = false;
        if (!aviso.isEmpty())
            escrito = EscribirEvento(db, 0, 0, TipoEvento::FalloTecnico, aviso, {});
        else if (exhaustivo)
            escrito = EscribirEvento(db, 0, 0, TipoEvento::Informacion,
                                     QStringLiteral("Hora del PC comprobada con la del servidor %1.").arg(servidor), {});
        if (!escrito)
            return {};
        return [this] { act_eventos = true; };
    });
}

void TFormMain::CerrarConexionDatos()
{
    // What the connection's before-disconnect event does: give the control back.
    if (conectado && !modo_supervisor)
        LiberarControlPC(DATA(), instalacion.NombrePC, instalacion.NombreUsuario);
    // At the program's end its run ends too, and with it whatever it still
    // claims; not while a row whose message left waits in the local store
    // for its deletion: the next start here deletes it first.
    if (conectado && cerrando_programa)
        TerminarEjecucion(DATA(), !SaldarEntregadosRetenidos(DATA()));
    if (QSqlDatabase::contains(kConexionPrincipal))
        CerrarConexion(ConexionPrincipal());
    conectado = false;
    enlace_datos = false;
}

namespace {
// The settings the check below looks at.
struct fmValoresComprobacion {
    QString gsmpath, gsmpathsup, alrtrcp, mntmob, mntemail;
    bool gsmoff = false;
};

// The check's columns of br_config, in this order from column `c` on.
const QString kColumnasComprobacion = QStringLiteral("gsmpath, gsmpathsup, gsmoff, alrtrcp, mntmob, mntemail");

fmValoresComprobacion fmLeerValoresComprobacion(const QSqlQuery& q, int c)
{
    fmValoresComprobacion v;
    v.gsmpath = TextoBD(q.value(c)).trimmed();
    v.gsmpathsup = TextoBD(q.value(c + 1)).trimmed();
    v.gsmoff = BooleanoBD(q.value(c + 2));
    v.alrtrcp = TextoBD(q.value(c + 3)).trimmed();
    v.mntmob = TextoBD(q.value(c + 4)).trimmed();
    v.mntemail = TextoBD(q.value(c + 5)).trimmed();
    return v;
}

// Whether those settings let this desk work; `avisoRuta`: the output
// folder's failure, for a maintenance alert.
bool fmConfigValida(const fmValoresComprobacion& v, bool supervisor, QString* avisoRuta)
{
    if (supervisor) {
        if (!v.gsmoff && !QFileInfo(v.gsmpathsup).isDir())
            return false;
    } else {
        QString error;
        if (ProbarAccesoCarpeta(v.gsmpath, error) != 0) {
            if (avisoRuta)
                *avisoRuta = QStringLiteral("Falta o es incorrecta la ruta de ficheros de salida.") + QStringLiteral("\r") + error;
            return false;
        }
    }
    if (v.alrtrcp.isEmpty())
        return false;
    return !v.mntmob.isEmpty() || !v.mntemail.isEmpty();
}

// Whether the settings let this desk work (any thread). Errors reach the
// caller.
bool fmComprobarConfig(QSqlDatabase db, bool supervisor, QString* avisoRuta)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select ") + kColumnasComprobacion + QStringLiteral(", dwnrcp from br_config"));
    if (!Siguiente(q))
        return false;
    const fmValoresComprobacion v = fmLeerValoresComprobacion(q, 0);
    q.finish();
    return fmConfigValida(v, supervisor, avisoRuta);
}

// What a start reads, in one statement (each statement is a round trip to
// the server at least): the status row's holder and SMS counter, the
// engine's version, whether there are forwarding rules, the installation's
// serial number, code and current profile, whether the shared capture
// session row is there, and the shared settings row with the settings
// check's values (none: no settings row). False when the statement failed:
// each is then read on its own, and fails with its own error.
struct fmLecturaInicio {
    FilaControlLeida control;
    LecturaLimiteSMS limiteSMS;
    QString version;
    bool reenviar = false;
    QString serie, codigo;
    bool sesion = false;
    std::optional<fmValoresComprobacion> comprobacion;
    std::shared_ptr<AjustesCentral> config;
    QString errorConfig;
};

bool fmLeerInicio(QSqlDatabase db, const AjustesCentral& base, fmLecturaInicio& r)
{
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') as kor_version,\n"
                                                  "(select count(*) from br_forwards) as kor_reenvios,\n"
                                                  "(select first 1 rseries from getseries) as kor_serie,\n"
                                                  "k.codinst as kor_codigo, k.currlogo as kor_logo,\n"
                                                  "(select count(*) from caps where id = 0) as kor_sesion,\n"
                                                  "e.kor_estado, e.kor_ctrlcomp, e.kor_ctrlusr, e.kor_lastctrl,\n"
                                                  "e.smsno as kor_smsno, e.smsdate as kor_smsdate, current_date as kor_hoy,\n")
                                       + ColumnasConfig(QStringLiteral("c"))
                                       + QStringLiteral("\nfrom rdb$database\n"
                                                        "left join (select first 1 1 as kor_fila, b.* from br_config b) c on 1 = 1\n"
                                                        "left join (select first 1 codinst, currlogo from configqx) k on 1 = 1\n"
                                                        "left join (select first 1 1 as kor_estado, upper(ctrlcomp) as kor_ctrlcomp,\n"
                                                        "upper(ctrlusr) as kor_ctrlusr, lastctrl as kor_lastctrl, smsno, smsdate from br_status) e on 1 = 1"));
        if (!Siguiente(q))
            return false;
        const QSqlRecord campos = q.record();
        const auto valor = [&](const char* nombre) {
            const int i = campos.indexOf(QLatin1String(nombre));
            if (i < 0)
                throw ErrorBaseDatos(QStringLiteral("Falta la columna %1").arg(QLatin1String(nombre)));
            return q.value(i);
        };
        r.control.fila = !valor("kor_estado").isNull();
        r.control.equipo = TextoBD(valor("kor_ctrlcomp"));
        r.control.usuario = TextoBD(valor("kor_ctrlusr"));
        r.control.ultimoProceso = valor("kor_lastctrl").isNull() ? QDateTime() : FechaHoraBD(valor("kor_lastctrl"));
        r.limiteSMS.smsno = valor("kor_smsno");
        r.limiteSMS.smsdate = valor("kor_smsdate");
        r.limiteSMS.hoy = valor("kor_hoy").toDate();
        if (!valor("kor_version").isNull())
            r.version = TextoBD(valor("kor_version")).trimmed();
        r.reenviar = valor("kor_reenvios").toInt() > 0;
        const QVariant serie = valor("kor_serie");
        if (serie.isValid() && !serie.isNull())
            r.serie = TextoBD(serie).trimmed();
        r.codigo = TextoBD(valor("kor_codigo")).trimmed();
        r.sesion = valor("kor_sesion").toInt() > 0;
        if (!valor("kor_fila").isNull()) {
            fmValoresComprobacion v;
            v.gsmpath = TextoBD(valor("gsmpath")).trimmed();
            v.gsmpathsup = TextoBD(valor("gsmpathsup")).trimmed();
            v.gsmoff = BooleanoBD(valor("gsmoff"));
            v.alrtrcp = TextoBD(valor("alrtrcp")).trimmed();
            v.mntmob = TextoBD(valor("mntmob")).trimmed();
            v.mntemail = TextoBD(valor("mntemail")).trimmed();
            r.comprobacion = v;
        }
        auto copia = std::make_shared<AjustesCentral>(base);
        if (LeerConfigDeConsulta(db, q, *copia, valor("kor_logo").toInt(), &r.errorConfig))
            r.config = std::move(copia);
        q.finish();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

const QString kErrorComprobacionConfig =
    QStringLiteral("Error en comprobación de config:\rNo se han podido leer los datos de la bbdd:\r\r");
}  // namespace

bool TFormMain::ComprobarConfig()
{
    try {
        QString aviso;
        const bool ok = fmComprobarConfig(DATA(), modo_supervisor, &aviso);
        if (!aviso.isEmpty() && config_ok)
            AvisoMantenimiento(aviso);
        return ok;
    } catch (const std::exception& e) {
        AlertaProgramacion(kErrorComprobacionConfig + QString::fromUtf8(e.what()));
        return false;
    }
}

void TFormMain::MostrarEstadoControl()
{
    // The controlling desk's row as the tick's worker read it last.
    if (!lectura_relevo_ || !lectura_relevo_->fila)
        return;
    try {
        // Each reading is watched once: the same one seen again later would
        // look like a beat that stood still.
        const LecturaRelevo l = *lectura_relevo_;
        lectura_relevo_.reset();
        vigia_control_.FijarUmbral(umbral_control_detenido_ms_ > 0 ? umbral_control_detenido_ms_
                                                                    : UmbralControlDetenidoMs(PeriodoCicloSegundos(*Ajustes())));
        const EstadoControlVigilado estado = vigia_control_.Observar(l, MsMonotonos());
        // Nobody else keeps the control: a desk that stepped down takes it back.
        if (relevo_permitido_ && estado != EstadoControlVigilado::Activo && RetomarControl(l))
            return;
        StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ")
                              + (l.ultimoCiclo.isValid() ? l.ultimoCiclo.toString(formato_hora_larga) : QString()));
        QString evento;
        switch (estado) {
        case EstadoControlVigilado::Activo:
            Label_superv->setStyleSheet(QStringLiteral("color: white; font-weight: normal;"));
            Label_superv->setText(QStringLiteral("PC realizando el control: %1").arg(l.equipo));
            break;
        case EstadoControlVigilado::Vacio:
            Label_superv->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
            Label_superv->setText(QStringLiteral("No hay ningún PC realizando el control").toUpper());
            evento = TextoSinControl();
            break;
        case EstadoControlVigilado::Detenido:
            Label_superv->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
            Label_superv->setText(QStringLiteral("Control detenido: PC %1, último ciclo %2")
                                      .arg(l.equipo, l.ultimoCiclo.isValid() ? l.ultimoCiclo.toString(formato_hora_larga)
                                                                              : QStringLiteral("ninguno"))
                                      .toUpper());
            evento = TextoControlDetenido(l.equipo, l.ultimoCiclo);
            break;
        }
        // Once per stop, not at every reading (a supervisor writes no other
        // events).
        if (vigia_control_.Novedad() && !evento.isEmpty() && conectado)
            EncargarEvento(0, 0, TipoEvento::FalloTecnico, evento);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarEstadoControl:\r") + QString::fromUtf8(e.what()));
    }
}

bool TFormMain::TrabajoTickEnCurso() const
{
    if (resultado_pendiente_ || encargos_pendientes_ > 0 || conectando_)
        return true;
    // A request that waits for the first cycle is under way too, until the
    // first cycle's end sends it (or, should that cycle not end in time, the
    // tick after the wait).
    if (!trabajo_ || peticion_.vacia() || !conectado || enlace_perdido || cerrando || modo_supervisor)
        return false;
    const auto* hilo = dynamic_cast<const THiloProcesoServicios*>(hilos_->Hilo(HiloClase::Proceso));
    return hilo && !hilo->isFinished() && hilo->CiclosEjecutados() <= 1;
}

bool TFormMain::EsperarTrabajoTick(int ms)
{
    if (!TrabajoTickEnCurso())
        return true;
    QElapsedTimer t;
    t.start();
    while (TrabajoTickEnCurso() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !TrabajoTickEnCurso();
}

void TFormMain::EnviarTrabajoTick()
{
    if (!trabajo_ || resultado_pendiente_ || peticion_.vacia())
        return;
    // Sent at the first cycle's end (CambiaEtiquetaUltProceso) or at a tick.
    if (fmEsperaPrimerCiclo(*hilos_, conectado && !enlace_perdido && !cerrando && !modo_supervisor))
        return;
    const auto a = Ajustes();
    peticion_.cadena = cadena_conexion;
    peticion_.equipo = instalacion.NombrePC;
    peticion_.usuario = instalacion.NombreUsuario;
    peticion_.kormant = !EdicionBrenvia();
    peticion_.margenIni = ajustes_central.margen_contacto_ini;
    peticion_.margenFin = ajustes_central.margen_contacto_fin;
    peticion_.horasEventos = a->horas_eventos;
    peticion_.supervisor = modo_supervisor;
    // The services of now go over with the request: one side at a time
    // works on them.
    if (peticion_.servicios)
        peticion_.ahora = std::move(servicios_leidos_);
    if (!trabajo_->Enviar(peticion_))
        return;
    resultado_pendiente_ = true;
    peticion_ = {};
}

void TFormMain::TrabajoTickHecho(const ResultadoTick& r)
{
    // What the worker reports is the program's own work: to the log, never a box.
    const AvisosFueraDelTick avisosFuera;
    const TrabajoDesatendido desatendido;
    resultado_pendiente_ = false;
    if (r.ahora)
        servicios_leidos_ = r.ahora;
    for (const QString& e : r.errores)
        AlertaProgramacion(e);
    if (cerrando)
        return;
    if (enlace_perdido) {
        if (r.recuperado) {
            enlace_perdido = false;
            const QString texto = TextoRecuperacionEnlace(hora_perdida_);
            EstadoTexto(texto, Qt::black);
            StatusBar[3]->clear();
            // Event and alert wait for the connection (the next tick's
            // connection sequence): with "DATA" still closed the alert could
            // not even be queued.
            avisos_enlace_.Recuperada(fmRelojMs());
            // The tick goes on to the connection sequence at once, as a
            // tick that found the link back itself would.
            if (!en_tick_)
                TempoTimer();
        }
        return;
    }
    if (!r.enlaceVivo) {
        if (conectado)
            PerdidaEnlace();
        return;
    }
    if (!conectado)
        return;
    try {
        if (r.controlLeido && !modo_supervisor) {
            control_leido_.otroControla = r.otroControla;
            control_leido_.equipoControl = r.equipoControl;
            control_leido_.usuarioControl = r.usuarioControl;
            if (ControlTomadoPorOtro()) {
                // The supervisor panel's values come with the next request.
                peticion_.estadoControl = true;
            } else {
                if (r.refresco.config) {
                    // Another computer saved the shared settings.
                    AplicarConfigLeida(r.config, r.errorConfig, r.reenviar);
                    ComprobarPop();
                }
                if (r.refresco.ficheros)
                    act_ficheros = true;
            }
        }
        if (r.lecturaRelevo)
            lectura_relevo_ = r.lecturaRelevo;
        if (r.supervisor) {
            estado_control_ = *r.supervisor;
            if (modo_supervisor)
                MostrarEstadoControl();
        }
        if (r.ahora && conectado && !cerrando)
            RecargarServicios();
        if (r.eventos && conectado) {
            eventos_leidos_ = r.eventos;
            RecargarEventos();
            eventos_leidos_.reset();
        }
        if (r.colas) {
            colas_leidas_ = r.colas;
            ActualizarContadoresColas();
        } else if (r.colasPedidas) {
            act_colas = true;
        }
        if (r.descarga) {
            if (r.descarga->ejecutada)
                act_colas = true;
            if (TFormConfig* f = FormConfigCentral())
                f->MostrarDescargaMasiva(r.descarga->ultima, r.descarga->programada, r.descarga->hora);
            if (consola_servicios)
                consola_servicios->SituarIndicadores();
        }
        if (r.purgados > 0)
            act_colas = true;
        if (r.eventosEscritos)
            act_eventos = true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TempoTimer:\r") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

bool TFormMain::RetomarControl(const LecturaRelevo& vista)
{
    if (retomando_)
        return true;
    retomando_ = true;
    const bool vacio = vigia_control_.Estado() == EstadoControlVigilado::Vacio;
    const QString anterior = vigia_control_.UltimoEquipo();
    const QDateTime ultimo = vigia_control_.UltimoCiclo();
    const QString equipo = instalacion.NombrePC, usuario = instalacion.NombreUsuario;
    EncargarBD([this, vista, vacio, anterior, ultimo, equipo, usuario](QSqlDatabase db) -> std::function<void()> {
        bool tomado = false;
        QString error;
        try {
            tomado = RetomarControlPC(db, equipo, usuario, vista);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        return [this, tomado, error, vacio, anterior, ultimo] {
            retomando_ = false;
            // Tried again at the next reading.
            if (!error.isEmpty())
                AlertaProgramacion(QStringLiteral("Error en RetomarControl:\r") + error);
            if (tomado && conectado && !cerrando && modo_supervisor)
                ControlRetomado(vacio, anterior, ultimo);
        };
    });
    return true;
}

void TFormMain::ControlRetomado(bool vacio, const QString& anterior, const QDateTime& ultimo)
{
    vigia_control_.Olvidar();
    modo_supervisor = false;
    const QString texto = TextoControlRetomado(instalacion.NombrePC.toUpper(), anterior, ultimo, vacio);
    NuevoEventoMain(0, 0, TipoEvento::Inicio, texto);
    AvisoMantenimiento(texto);
    // The next ticks check the controlling desk's settings, free what gone
    // runs held, start the threads (whose cycle stamps the row again) and,
    // once the stopped ones are freed, the terminals.
    config_ok = false;
    retomar_terminales_ = true;
    Label_superv->clear();
    HabilitarPantalla();
    setWindowTitle(Leyenda());
    EstadoTexto(texto, Qt::black);
}

void TFormMain::MensajeRecibido(quint32 mensaje, qint64, qint64)
{
    switch (mensaje) {
    case MensajesVentana::WM_RESTOREREQUEST: MensajeTraerAlFrente(); break;
    case MensajesVentana::WM_REFRESHDATA: MensajeRefrescarServicios(); break;
    case MensajesVentana::WM_FORCEPROCESS: MensajeForzarProceso(); break;
    default: break;
    }
}

void TFormMain::MensajeTraerAlFrente()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFormMain::MensajeRefrescarServicios() { act_pant = true; }

void TFormMain::MensajeForzarProceso()
{
    if (conectado && !modo_supervisor)
        ForzarProceso();
}

// What the connection sequence's database half found, for the window.
struct TFormMain::ResultadoConexion {
    bool conectado = false;
    bool intentado = false;          // "DATA" was asked to open
    QString mensaje;                 // why it did not open
    bool controlFallido = false;     // the claim failed: "DATA" is closed again
    QString motivoControl;
    bool perdida = false;            // … because the link went again
    // A reconnection whose session row did not go through: "DATA" is
    // closed again and the next tick tries anew.
    bool sesionFallida = false;
    EstadoControl control;
    bool supervisor = false;
    QString version, errorVersion;
    std::optional<QString> serie;
    QString errorSerie;
    std::shared_ptr<AjustesCentral> config;
    QString errorConfig;
    bool reenviar = false;
    // The settings check, read with the settings.
    bool configOk = false;
    QString avisoConfig, errorComprobacion;
    QString ruta;
    // Read and written with the claim: the day's SMS counter, and the
    // settings' refresh request cleared.
    std::optional<LecturaLimiteSMS> limiteSMS;
    bool refrescoLimpio = false;
};

namespace {
// The answer to a question the worker asked the window thread.
class RespuestaVentana {
public:
    void Poner(int r)
    {
        {
            std::lock_guard<std::mutex> l(m_);
            r_ = r;
        }
        cv_.notify_all();
    }
    // The answer, or `siAbortado` once the worker is being stopped.
    int Esperar(const TTrabajoTick& t, int siAbortado)
    {
        std::unique_lock<std::mutex> l(m_);
        while (!r_) {
            if (t.Abortado())
                return siAbortado;
            cv_.wait_for(l, std::chrono::milliseconds(100));
        }
        return *r_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<int> r_;
};

// "DATA", made anew by the worker, comes back to the window thread (Qt
// refuses a connection to any thread but its driver's). The worker keeps no
// handle of it after this.
void fmEntregarPrincipal(QThread* hilo)
{
    if (QSqlDatabase::contains(kConexionPrincipal)) {
        QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
        if (db.isValid() && db.driver() && db.driver()->thread() == QThread::currentThread())
            db.driver()->moveToThread(hilo);
    }
    // Only now may another thread ask Qt for it by name again.
    MarcarConexionEnTraspaso(kConexionPrincipal, nullptr);
}

// A sequence that connected and claimed leaves "DATA" on the worker's thread
// for the start's rows (fmEscribirInicio), which hand it back. Set and
// cleared on the worker's thread only.
std::atomic<bool> fmPrincipalEnTrabajo{false};

// Stops the tick's worker; "DATA", should a connection's start have left it
// on the worker's thread, comes back first (the worker runs what it was
// handed in order, this last).
void fmPararTrabajo(std::unique_ptr<TTrabajoTick>& t, QThread* ventana)
{
    if (!t)
        return;
    t->EnHilo([ventana] {
        if (fmPrincipalEnTrabajo.exchange(false))
            fmEntregarPrincipal(ventana);
    });
    t.reset();
}

// The start's rows on "DATA" where the sequence left it, in its own
// transaction: the attachment that claimed writes them, so no other
// attachment is opened for them (on a slow link each one costs the start
// its round trips). Then "DATA" goes back to the window thread, where
// `entregada` runs (the sequence's end) and then what the rows' work gives
// back. With the worker stopped (the close), "DATA" came back with it and
// all of it runs here.
void fmEscribirInicio(QObject* ventana, TTrabajoTick* t, std::function<std::function<void()>(QSqlDatabase)> trabajo,
                      std::function<void()> entregada)
{
    if (!t) {
        const TrabajoDesatendido desatendido;
        entregada();
        std::function<void()> despues;
        try {
            despues = trabajo(ConexionVentana());
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormMain:\r") + QString::fromUtf8(e.what()));
        }
        if (despues)
            despues();
        return;
    }
    QThread* hilo = ventana->thread();
    t->EnHilo([ventana, hilo, trabajo = std::move(trabajo), entregada = std::move(entregada)] {
        std::function<void()> despues;
        QString error;
        if (fmPrincipalEnTrabajo.load()) {
            try {
                despues = trabajo(QSqlDatabase::database(kConexionPrincipal, false));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        if (fmPrincipalEnTrabajo.exchange(false))
            fmEntregarPrincipal(hilo);
        QMetaObject::invokeMethod(
            ventana,
            [entregada, despues, error] {
                const TrabajoDesatendido desatendido;
                entregada();
                fmAvisarYSeguir(error, despues);
            },
            Qt::QueuedConnection);
    });
}
}  // namespace

void TFormMain::SecuenciaConexion()
{
    if (conectando_ || !trabajo_)
        return;
    config_ok = false;
    config_rechazada_ = false;
    DeshabilitarPantalla();
    EstadoTexto(QStringLiteral("Conectando") + QStringLiteral(" ..."), Qt::black);
    QString mensaje;
    PreparacionConexion p = PrepararConexionBD(mensaje);
    if (!p.valida) {
        if (!mensaje.isEmpty())
            AvisarFalloConexion(mensaje);
        return;
    }
    conectando_ = true;
    cadena_secuencia_ = p.cadena;
    // The session row goes with the start's reads, not in a transaction of
    // its own.
    p.sesionAparte = true;
    const bool reconexion = conexion_previa_;
    const bool supervisorAntes = modo_supervisor;
    const QString equipo = instalacion.NombrePC, usuario = instalacion.NombreUsuario;
    TTrabajoTick* t = trabajo_.get();
    QThread* ventana = thread();
    // "DATA" is made anew on the worker rather than lent to it: a handle to
    // the old one that something on this thread still holds stays a closed
    // connection of this thread, never a second user of the worker's. Until
    // the new one is back the windows that read wait (ConexionVentana).
    // Closed here (the loss or the failed claim closed it), it asks nothing
    // of the server.
    EmpezarSecuenciaConexion();
    // Until the worker hands it back, "DATA" fetched by name elsewhere is an
    // invalid connection given quietly, never a look at the worker's.
    MarcarConexionEnTraspaso(kConexionPrincipal, t->Hilo());
    QuitarConexion(kConexionPrincipal);
    t->EnHilo([this, t, ventana, p, reconexion, supervisorAntes, equipo, usuario] {
        ResultadoConexion r;
        r.ruta = p.ruta;
        QString mensaje;
        r.conectado = AbrirConexionPrincipal(p, mensaje, &r.intentado);
        r.mensaje = mensaje;
        // The engine puts its own SIGTERM/SIGINT handlers in place at the
        // first attachment; they would kill the connections under a running
        // program.
        RestablecerManejadoresSenales();
        if (r.conectado) {
            QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
            bool supervisor = supervisorAntes;
            // The operator's answer comes from the window thread; this
            // thread waits for it (the window goes on painting).
            const auto preguntar = [this, t, reconexion, &db](const QString& texto) {
                auto respuesta = std::make_shared<RespuestaVentana>();
                QMetaObject::invokeMethod(
                    this, [this, respuesta, texto, reconexion] { respuesta->Poner(PreguntarTomarControl(texto, reconexion)); },
                    Qt::QueuedConnection);
                const int res = respuesta->Esperar(*t, RespuestaMensaje::No);
                // The server may have restarted while the question waited:
                // the claim and the rest of the sequence go on a live
                // attachment (with the server still away, the claim fails as
                // on a lost link).
                if (!AdjuntoVivo(db)) {
                    db.close();
                    db.open();
                }
                return res;
            };
            // What the start reads, in one statement, and the claim of the
            // control when nobody has to be asked about it, in one
            // transaction: on a slow link every statement, and every
            // transaction begun and committed, costs round trips the start
            // waits for.
            fmLecturaInicio inicio;
            bool juntos = false, decidido = false, sesion = false;
            // The session row, written or already there (and, when it went
            // with the reads, committed with them).
            bool sesionGuardada = true;
            {
                std::optional<Transaccion> lectura;
                try {
                    lectura.emplace(db);
                } catch (const std::exception&) {
                    // Each step then runs (and fails) on its own.
                }
                if (lectura) {
                    juntos = fmLeerInicio(db, *Ajustes(), inicio);
                    if (juntos) {
                        try {
                            decidido = TomarControlLeido(db, inicio.control, equipo, usuario, supervisor, r.control,
                                                         &r.refrescoLimpio);
                        } catch (const std::exception&) {
                            // The claim goes again on its own, with its own
                            // retries and errors.
                            decidido = false;
                            lectura.reset();
                        }
                    }
                    // The shared capture session row, kept by every
                    // connection of "DATA": written only when missing.
                    bool escrita = true;
                    if (lectura && juntos && !inicio.sesion) {
                        const TrabajoDesatendido desatendido;
                        escrita = InsertarIDCaptura0(db);
                    }
                    // A row that failed here is tried once more on its own.
                    sesion = lectura && juntos && escrita;
                    if (lectura) {
                        try {
                            lectura->confirmar();
                        } catch (const std::exception&) {
                            decidido = sesion = false;
                        }
                    }
                }
            }
            if (!decidido)
                r.refrescoLimpio = false;
            else
                r.limiteSMS = inicio.limiteSMS;
            if (!decidido) {
                try {
                    r.control = TomarControlPC(db, equipo, usuario, supervisor, preguntar);
                } catch (const std::exception& e) {
                    r.controlFallido = true;
                    r.motivoControl = QString::fromUtf8(e.what()).simplified();
                    r.perdida = EsConexionPerdida(e) || !AdjuntoVivo(db);
                    if (!supervisor) {
                        try {
                            LiberarControlPC(db, equipo, usuario);
                        } catch (...) {
                        }
                    }
                    CerrarConexion(db);
                }
            }
            r.supervisor = supervisor;
            if (!r.controlFallido && juntos) {
                r.version = inicio.version;
                r.serie = inicio.serie;
                RecordarCodigoInstalacion(inicio.codigo);
                r.config = inicio.config;
                r.errorConfig = inicio.errorConfig;
                r.reenviar = inicio.reenviar;
                // The settings check of the start, on the same reading.
                r.configOk = inicio.comprobacion && fmConfigValida(*inicio.comprobacion, supervisor, &r.avisoConfig);
                if (!sesion) {
                    const TrabajoDesatendido desatendido;
                    sesionGuardada = InsertarIDCaptura0(db);
                }
            } else if (!r.controlFallido) {
                // Each read on its own, in one transaction.
                std::optional<Transaccion> lectura;
                try {
                    lectura.emplace(db);
                } catch (const std::exception&) {
                    // Each read then runs (and fails) on its own.
                }
                try {
                    r.version = VersionMotor();
                } catch (const std::exception& e) {
                    r.errorVersion = QString::fromUtf8(e.what());
                }
                try {
                    r.serie = LeerSeriesBD(db);
                } catch (const std::exception& e) {
                    r.errorSerie = QString::fromUtf8(e.what());
                }
                auto copia = std::make_shared<AjustesCentral>(*Ajustes());
                if (LeerConfig(db, *copia, &r.errorConfig))
                    r.config = std::move(copia);
                try {
                    r.reenviar = HayReglasReenvio(db);
                } catch (const std::exception& e) {
                    r.errorConfig += QString::fromUtf8(e.what());
                }
                try {
                    r.configOk = fmComprobarConfig(db, supervisor, &r.avisoConfig);
                } catch (const std::exception& e) {
                    r.errorComprobacion = kErrorComprobacionConfig + QString::fromUtf8(e.what());
                }
                {
                    const TrabajoDesatendido desatendido;
                    sesionGuardada = InsertarIDCaptura0(db);
                }
                if (lectura) {
                    try {
                        lectura->confirmar();
                    } catch (const std::exception&) {
                        // The reads are taken; the session row went with
                        // the transaction.
                        sesionGuardada = false;
                    }
                }
            }
            // A reconnection is made only once its own writes went through:
            // one whose session row failed (the link went again right after
            // the reads) is a failed one, tried again at the next tick, so
            // that no recovery is told for it. The first start goes on as
            // before (the failure is logged).
            if (reconexion && !r.controlFallido && !sesionGuardada) {
                r.sesionFallida = true;
                CerrarConexion(db);
            }
        }
        // Back to the window thread, open or not; connected and claimed, it
        // stays here for the start's rows first (ConexionHecha).
        if (r.conectado && !r.controlFallido && !r.sesionFallida)
            fmPrincipalEnTrabajo = true;
        else
            fmEntregarPrincipal(ventana);
        QMetaObject::invokeMethod(
            this, [this, r, supervisorAntes, reconexion] { ConexionHecha(r, supervisorAntes, reconexion); }, Qt::QueuedConnection);
    });
}

void TFormMain::ConexionHecha(const ResultadoConexion& r, bool supervisorAntes, bool reconexion)
{
    const AvisosFueraDelTick avisosFuera;
    const TrabajoDesatendido desatendido;
    conectando_ = false;
    // Connected, the sequence ends once the start's rows have handed
    // "DATA" back (fmEscribirInicio).
    const bool exito = r.conectado && !r.controlFallido && !r.sesionFallida;
    if (!exito)
        TerminarSecuenciaConexion(false);
    if (r.intentado && cadena_conexion.isEmpty())
        cadena_conexion = r.ruta;
    conectado = exito;
    enlace_datos = conectado;
    if (!r.conectado) {
        if (!r.mensaje.isEmpty())
            AvisarFalloConexion(r.mensaje);
        return;
    }
    PrepararConsultaServicios();
    if (r.controlFallido) {
        // Nobody would control the services: said once (event log, and a
        // box at the program's start), then the next ticks connect and claim
        // again quietly. A link lost again meanwhile is no fault to show.
        const QString texto = QStringLiteral("Error al tomar el control de los servicios: ") + r.motivoControl;
        if (!r.perdida && RegistrarFalloConexion(texto)) {
            EncargarBD([texto](QSqlDatabase db) -> std::function<void()> {
                EscribirEvento(db, 0, 0, TipoEvento::FalloTecnico, texto, {});
                return {};
            });
            if (!reconexion)
                MostrarMensaje(QStringLiteral("Error al tomar el control de los servicios:\r\r") + r.motivoControl
                                   + QStringLiteral("\r\rEl programa lo seguirá intentando."),
                               3, 0);
            else
                AnotarRegistroErrores(texto);
        }
        EstadoTexto(QStringLiteral("No se ha podido tomar el control de los servicios"), Qt::red);
        return;
    }
    if (r.sesionFallida) {
        ReconexionFallida(QStringLiteral("La conexión de datos se ha abierto, pero no ha podido guardar la sesión compartida de "
                                         "capturas."));
        return;
    }
    // A reconnection is made only once its start rows commit: until then
    // the failures already told stay told (a link that comes and goes is
    // not told again at every try), and the web tracking hears of no start.
    if (!reconexion)
        OlvidarFalloConexion();
    conexion_previa_ = true;
    control_aceptado_.clear();
    modo_supervisor = r.supervisor;
    if (cerrando) {
        conectando_ = true;
        fmEscribirInicio(this, trabajo_.get(), [](QSqlDatabase) -> std::function<void()> { return {}; },
                         [this] {
                             conectando_ = false;
                             TerminarSecuenciaConexion(true);
                         });
        return;
    }
    // Declined at a reconnection: what this desk ran until the loss stops
    // (once the sequence has told its own steps).
    const bool declinado = modo_supervisor && !supervisorAntes && reconexion;
    const EstadoControl& control = r.control;
    try {
        if (modo_supervisor) {
            if (!control.equipoControl.isEmpty()) {
                Label_superv->setStyleSheet(QString());
                Label_superv->setText(QStringLiteral("PC realizando el control: %1").arg(control.equipoControl));
            } else {
                Label_superv->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
                Label_superv->setText(QStringLiteral("No hay ningún PC realizando el control").toUpper());
            }
        } else if (control.ultimoProceso.isValid()) {
            StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ") + control.ultimoProceso.toString(formato_hora_larga));
        }
        HabilitarPantalla();
        version_motor = r.version;
        if (!r.errorVersion.isEmpty())
            AlertaProgramacion(QStringLiteral("Error en VersionMotor:\r") + r.errorVersion);
        EstadoTexto(QStringLiteral("Iniciando") + QStringLiteral(" ..."), Qt::black);
        if (r.serie)
            instalacion.nserie = *r.serie;
        else if (!r.errorSerie.isEmpty())
            AlertaProgramacion(QStringLiteral("Error en la conexión:\r") + r.errorSerie);
        StatusBar[0]->setText(QStringLiteral("nº serie") + QStringLiteral(": ") + instalacion.nserie);
        hora_pasada_diaria_ = Ahora();
        setWindowTitle(Leyenda());
        AplicarConfigLeida(r.config, r.errorConfig, r.reenviar);
        if (!reconexion && !modo_supervisor && Ajustes()->monitorweb)
            EnviarEventoSeguimientoWeb(TipoEvento::Inicio, QStringLiteral("Iniciando aplicación"));
        act_colas = act_eventos = act_pant = true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en la conexión:\r") + QString::fromUtf8(e.what()));
    }
    // The start's rows, off this thread, on the attachment that claimed:
    // the start event, the day's SMS count, the settings check and the
    // queue's clean-up. Every start cleans
    // the queue, not only one whose settings passed late: an SMS the modem
    // accepted just before the program stopped is not sent again, and its
    // row would stay in the queue for good. Only claims whose program is gone
    // are freed: another desk's terminals keep what they are sending. Rows
    // that this program's running terminals hold (a reconnection, their
    // attachments new) are theirs.
    conectando_ = true;
    const bool supervisor = modo_supervisor;
    const bool conTerminales = panel_terminales->HayTerminales();
    const QString textoInicio = label_status->text();
    const QString equipoControl = control.equipoControl, usuarioControl = control.usuarioControl;
    const bool okLeido = r.configOk;
    const QString errorComprobacion = r.errorComprobacion;
    const std::optional<LecturaLimiteSMS> limiteSMS = r.limiteSMS;
    const bool refrescoLimpio = r.refrescoLimpio;
    // The terminals' event of the first connection goes with the start's
    // rows when nothing but the settings check stands before the terminals
    // start (ConectarTerminalesSiProcede).
    const bool terminalesPrevistos =
        !supervisor && !declinado && !conTerminales && !terminales_apagados_ && !cerrando && !desconectando_terminales;
    const auto escribir = [this, supervisor, conTerminales, textoInicio, declinado, equipoControl, usuarioControl, okLeido,
                errorComprobacion, terminalesPrevistos, limiteSMS, refrescoLimpio, reconexion,
                supervisorAntes](QSqlDatabase db) -> std::function<void()> {
        QStringList errores;
        if (!errorComprobacion.isEmpty())
            errores << errorComprobacion;
        const auto paso = [&errores](const char* nombre, const std::function<void()>& f) {
            try {
                f();
            } catch (const std::exception& e) {
                errores << QStringLiteral("Error en %1:\r").arg(QLatin1String(nombre)) + QString::fromUtf8(e.what());
            }
        };
        // The start's rows in one transaction (each begun and committed
        // alone would cost the link its round trips); a step that fails
        // leaves the others to commit. What gives up something the local
        // store holds (the day's SMS limit with its alert, the queue's
        // clean-up with the held alerts, events and delivered rows) runs
        // after the commit, each of its writes committed before the store
        // lets go: inside this transaction, a rollback would lose what the
        // store had already given up.
        std::optional<Transaccion> escritura;
        try {
            escritura.emplace(db);
        } catch (const std::exception&) {
            // Each step then runs (and fails) on its own.
        }
        if (!supervisor)
            paso("la conexión", [&] { EscribirEvento(db, 0, 0, TipoEvento::Inicio, textoInicio, {}); });
        const bool ok = okLeido;
        bool eventoTerminales = false;
        if (ok && terminalesPrevistos)
            paso("IniciarTerminales", [&] {
                eventoTerminales = EscribirEvento(db, 0, 0, TipoEvento::Iniciado, QStringLiteral("Conexión de terminales."), {});
            });
        // The status row last: the controlling desk's cycle stamps it, and
        // it stays locked only until the commit right after (the claim
        // cleared the request already when it could).
        if (!refrescoLimpio)
            paso("LimpiarRefrescoConfig", [&] { LimpiarRefrescoConfig(db); });
        bool confirmada = false;
        if (escritura)
            paso("la conexión", [&] {
                try {
                    escritura->confirmar();
                    confirmada = true;
                } catch (...) {
                    eventoTerminales = false;
                    throw;
                }
            });
        // A reconnection whose rows did not commit (the link went again) is
        // a failed one: "DATA" closes, the next tick connects anew, and the
        // store keeps all it holds for that connection.
        const bool fallida = reconexion && !confirmada;
        int rehabilitados = 0;
        if (fallida) {
            CerrarConexion(db);
        } else {
            paso("ComprobarLimiteSMS", [&] {
                if (limiteSMS)
                    central::ComprobarLimiteSMS(db, *limiteSMS);
                else
                    central::ComprobarLimiteSMS(db);
            });
            if (ok && !supervisor && !conTerminales)
                paso("ReHabitilaAvisosCola", [&] { rehabilitados = ReHabitilaAvisosCola(db); });
        }
        return [this, errores, ok, rehabilitados, declinado, equipoControl, usuarioControl, eventoTerminales, fallida,
                supervisorAntes, supervisor, reconexion] {
            conectando_ = false;
            for (const QString& e : errores)
                AlertaProgramacion(e);
            act_eventos = true;
            if (!conectado)
                return;
            if (fallida) {
                // Nothing of this connection is told: neither the recovery
                // of the link nor a step-down decided by its claim (a close
                // under way finds "DATA" closed).
                modo_supervisor = supervisorAntes;
                setWindowTitle(Leyenda());
                ReconexionFallida(QStringLiteral("La conexión de datos se ha abierto, pero no ha podido escribir sus filas de "
                                                 "inicio."));
                return;
            }
            if (cerrando)
                return;
            if (reconexion) {
                OlvidarFalloConexion();
                if (!supervisor && Ajustes()->monitorweb)
                    EnviarEventoSeguimientoWeb(TipoEvento::Inicio, QStringLiteral("Iniciando aplicación"));
            }
            config_ok = ok;
            config_rechazada_ = !ok;
            if (rehabilitados > 0)
                act_colas = true;
            // A loss told by a run that ended before its recovery (the store
            // kept it): its recovery is told now that the database answers.
            if (!modo_supervisor)
                avisos_enlace_.Arrancar();
            // The first connection starts the terminals; a reconnection finds
            // them as the loss left them.
            if (config_ok && !modo_supervisor) {
                fmEventoTerminalesEscrito = eventoTerminales;
                ConectarTerminalesSiProcede();
                fmEventoTerminalesEscrito = false;
            }
            if (declinado)
                DejarControl(equipoControl, usuarioControl);
            // The tick goes on at once, as the one that connected would have.
            if (!en_tick_)
                TempoTimer();
        };
    };
    fmEscribirInicio(this, trabajo_.get(), escribir, [this] {
        conectando_ = false;
        TerminarSecuenciaConexion(true);
    });
}

void TFormMain::ReconexionFallida(const QString& texto)
{
    conectado = false;
    enlace_datos = false;
    config_ok = false;
    DeshabilitarPantalla();
    // Logged once until a sequence succeeds; the next ticks try again
    // quietly.
    if (RegistrarFalloConexion(texto))
        AnotarRegistroErrores(texto);
    EstadoTexto(QStringLiteral("No se ha podido completar la reconexión de datos"), Qt::red);
}

int TFormMain::PreguntarTomarControl(const QString& texto, bool reconexion)
{
    // The operator chose to take the control from this holder and the claim
    // did not hold (the link went again): asking again would only hold the
    // desk once more.
    int r = RespuestaMensaje::Si;
    if (texto != control_aceptado_)
        r = DialogoTomarControl(texto, reconexion ? segundos_pregunta_control_ : 0);
    control_aceptado_ = r == RespuestaMensaje::Si ? texto : QString();
    return r;
}

bool TFormMain::ControlTomadoPorOtro()
{
    // What the tick's worker read of the status row last.
    if (!control_leido_.otroControla)
        return false;
    const LecturaControl c = std::exchange(control_leido_, LecturaControl{});
    DejarControl(c.equipoControl, c.usuarioControl);
    return true;
}

void TFormMain::DejarControl(const QString& equipo, const QString& usuario)
{
    const QString texto = QStringLiteral("El PC %1 (usuario %2) controla ahora los servicios: este PC queda en modo supervisor.")
                              .arg(equipo, usuario);
    // Logged as the last word of a controlling desk (a supervisor writes no
    // events otherwise).
    if (conectado)
        EncargarEvento(0, 0, TipoEvento::Informacion, texto);
    modo_supervisor = true;
    // The other desk is watched from its first reading on.
    relevo_permitido_ = true;
    retomar_terminales_ = false;
    vigia_control_.Olvidar();
    PararHilos();
    if (panel_terminales->HayTerminales())
        panel_terminales->PararModems();
    Label_superv->setStyleSheet(QString());
    Label_superv->setText(QStringLiteral("PC realizando el control: %1").arg(equipo));
    if (conectado)
        HabilitarPantalla();
    setWindowTitle(Leyenda());
    EstadoTexto(texto, Qt::red);
}

void TFormMain::PasadaDiaria()
{
    if (!hora_pasada_diaria_.isValid() || hora_pasada_diaria_.date() >= Ahora().date())
        return;
    hora_pasada_diaria_ = Ahora();
    const bool supervisor = modo_supervisor;
    const bool borrar = ajustes_central.borrar_eventos;
    const int dias = ajustes_central.dias_borrar_eventos;
    const bool anotar = !modo_supervisor && Exhaustivo();
    EncargarBD([this, supervisor, borrar, dias, anotar](QSqlDatabase db) -> std::function<void()> {
        std::optional<QString> serie;
        std::optional<bool> ok;
        QString aviso, error;
        bool borrados = false;
        try {
            serie = LeerSeriesBD(db);
            ok = fmComprobarConfig(db, supervisor, &aviso);
            if (borrar)
                borrados = fmBorrarEventosAntiguos(db, dias, anotar);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        return [this, serie, ok, aviso, error, borrados] {
            if (!error.isEmpty())
                AlertaProgramacion(QStringLiteral("Error en PasadaDiaria:\r") + error);
            if (serie)
                instalacion.nserie = *serie;
            if (borrados)
                act_eventos = true;
            if (!ok || !conectado || cerrando)
                return;
            if (!aviso.isEmpty() && config_ok)
                AvisoMantenimiento(aviso);
            config_ok = *ok;
        };
    });
}

void TFormMain::ContarAvisosEnlace()
{
    // A supervisor's losses are not told (AvisosEnlace never hears of them);
    // a recovery is told whatever the control question answered since.
    for (const AvisosEnlace::Aviso& a : avisos_enlace_.ParaContar(conectado, fmRelojMs()))
        AvisoEnlace(a);
}

void TFormMain::AvisoEnlace(const AvisosEnlace::Aviso& a)
{
    // Told on the worker's connection, and the store lets the loss go in the
    // same writing that keeps what could not leave.
    const bool con = conectado;
    EncargarBD([this, a, con](QSqlDatabase db) -> std::function<void()> {
        const bool contado = ContarAvisoEnlace(db, a, con);
        return [this, a, contado] {
            act_colas = act_eventos = true;
            if (a.ciclo && !a.recuperacion)
                CicloDetenidoContado(contado);
        };
    });
}

void TFormMain::VigilarCiclo()
{
    auto* hilo = dynamic_cast<THiloProcesoServicios*>(hilos_->Hilo(HiloClase::Proceso));
    const bool vigilado = hilo && !hilos_->Terminado(HiloClase::Proceso) && conectado && !enlace_perdido && config_ok
                          && !modo_supervisor && !cerrando;
    const MarcaCiclos marca = hilo ? hilo->EstadoCiclos() : MarcaCiclos{};
    const qint64 ahora = MsMonotonos();
    const qint64 umbral = umbral_ciclo_detenido_ms_ > 0 ? umbral_ciclo_detenido_ms_
                                                        : UmbralCicloDetenidoMs(PeriodoCicloSegundos(*Ajustes()));
    const VigiaCiclo::Novedad n = vigia_ciclo_.Observar(vigilado, marca, ahora, umbral);
    if (n == VigiaCiclo::Novedad::Ninguna)
        return;
    AvisosEnlace::Aviso a;
    a.ciclo = true;
    a.hora = HoraAvisoEnlace(Ahora().addMSecs(vigia_ciclo_.DesdeMs() - ahora));
    if (n == VigiaCiclo::Novedad::Detenido) {
        a.texto = TextoCicloDetenido(a.hora);
        // In view at once; the event and the SMS wait for the link to answer.
        StatusBar[4]->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        StatusBar[4]->setText(TextoEstadoCicloDetenido(a.hora));
    } else {
        a.recuperacion = true;
        a.texto = TextoCicloReanudado(a.hora);
        StatusBar[4]->setStyleSheet(QString());
        StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ")
                              + Ahora().addMSecs(marca.completoMs - ahora).toString(QStringLiteral("HH:mm:ss")));
    }
    AvisoEnlace(a);
}

void TFormMain::CicloDetenidoContado(bool contado)
{
    vigia_ciclo_.Contado(contado);
    // Not told: the link did not answer, and its loss is what the window
    // tells (the cycle's label is the last cycle's again).
    if (!contado)
        StatusBar[4]->setStyleSheet(QString());
}

void TFormMain::VigilarEnlace()
{
    if (!enlace_perdido) {
        // The server may restart under a running program, and Qt's driver
        // keeps calling open an attachment the server no longer knows: the
        // tick's worker asks its own attachment (at most every few seconds,
        // and not while its statements succeed), whatever the settings; the
        // watch box adds the test of a new connection. A lost link comes
        // back with its result (PerdidaEnlace).
        if (conectado) {
            peticion_.enlace = true;
            peticion_.comprobarConexion = ajustes_central.control_datos && !cadena_conexion.isEmpty();
        }
    } else if (fmPasados(hora_prueba_enlace_, 10)) {
        // Whether a new connection works again, off this thread; the
        // recovery is told when its answer comes.
        hora_prueba_enlace_.start();
        peticion_ = {};
        peticion_.probarRecuperacion = true;
    }
}

void TFormMain::ComprobarConfigTick()
{
    comprobando_config_ = true;
    const bool supervisor = modo_supervisor;
    EncargarBD([this, supervisor](QSqlDatabase db) -> std::function<void()> {
        bool ok = false;
        int rehabilitados = 0;
        QString error;
        try {
            ok = fmComprobarConfig(db, supervisor, nullptr);
            // The rows that terminals gone since held are free again.
            if (ok && !supervisor)
                rehabilitados = ReHabitilaAvisosCola(db);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        return [this, ok, rehabilitados, error, supervisor] {
            comprobando_config_ = false;
            if (!error.isEmpty())
                AlertaProgramacion(kErrorComprobacionConfig + error);
            if (!conectado || cerrando || config_ok || supervisor != modo_supervisor)
                return;
            config_ok = ok;
            config_rechazada_ = !ok;
            if (!ok) {
                EstadoTexto(QStringLiteral("Sistema no configurado. Entre en configuración"), Qt::red);
                return;
            }
            if (rehabilitados > 0)
                act_colas = true;
            if (!modo_supervisor)
                ConectarTerminalesSiProcede();
            if (!en_tick_)
                TempoTimer();
        };
    });
}

void TFormMain::PerdidaEnlace()
{
    enlace_perdido = true;
    hora_prueba_enlace_.start();
    hora_perdida_ = Ahora();
    // What the ticks gathered for the worker is of the lost link.
    peticion_ = {};
    servicios_leidos_.reset();
    control_leido_ = {};
    // The last cycle that really ran stays in view: the cycles stop now.
    const QDateTime ultimo = hilos_->UltimaHora(HiloClase::Proceso);
    // The control is given back off this thread (the worker connects again
    // by itself, and its next work is the recovery's test); "DATA" is let go
    // here with nothing more asked of its lost attachment.
    if (conectado && !modo_supervisor) {
        const QString equipo = instalacion.NombrePC, usuario = instalacion.NombreUsuario;
        EncargarBD([equipo, usuario](QSqlDatabase db) -> std::function<void()> {
            if (db.isValid() && db.isOpen())
                LiberarControlPC(db, equipo, usuario);
            return {};
        });
    }
    if (QSqlDatabase::contains(kConexionPrincipal))
        CerrarConexion(ConexionPrincipal());
    conectado = false;
    enlace_datos = false;
    config_ok = false;
    PararHilos();
    // The grid's rows and counts would be read as the state of now.
    consola_servicios->FiltrarServiciosPant();
    DeshabilitarPantalla();
    const QString texto = TextoPerdidaEnlace(hora_perdida_);
    EstadoTexto(texto, Qt::red);
    StatusBar[3]->setText(texto);
    StatusBar[3]->setFixedWidth(StatusBar[3]->fontMetrics().horizontalAdvance(texto) + 30);
    if (ultimo.isValid())
        StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ") + ultimo.toString(QStringLiteral("HH:mm:ss")));
    QCoreApplication::processEvents();
    if (!modo_supervisor)
        avisos_enlace_.Perdida(hora_perdida_, fmRelojMs());
    ContarAvisosEnlace();
}

void TFormMain::TempoTimer()
{
    Tempo->stop();
    const AvisosFueraDelTick avisosFuera;
    const TrabajoDesatendido desatendido;
    en_tick_ = true;
    try {
        // Closing: the threads are stopped, the terminals freed as they stop,
        // and the window closes once none is left.
        if (cerrando) {
            PasosCierre();
            return;
        }
        // Terminals being stopped are freed once each has stopped.
        if (desconectando_terminales && panel_terminales->HayTerminales())
            panel_terminales->DesconectarModems();
        // The PC clock against the time server, every 6 hours.
        if (!modo_supervisor && fmPasados(hora_sincro_, 6 * 3600)) {
            hora_sincro_.start();
            const QString servidor = ajustes_central.servidor_sincro.trimmed();
            if (ajustes_central.sincro_pc && !servidor.isEmpty() && conectado)
                ComprobarRelojServidor(servidor);
        }
        // The health report to the tracking service, every 30 minutes; the
        // request itself goes out off this thread.
        if (!modo_supervisor && !cerrando && !instalacion.nserie.trimmed().isEmpty()
            && fmPasados(fmHoraSeguimiento, 30 * 60)) {
            fmHoraSeguimiento.start();
            if (Ajustes()->monitorweb) {
                try {
                    QList<TerminalSeguimiento> terminales;
                    for (const auto& t : panel_terminales->modems) {
                        TModem* m = t ? t->Modem() : nullptr;
                        if (!m)
                            continue;
                        TerminalSeguimiento ts;
                        ts.puerto = m->puerto();
                        ts.parando = m->Parando();
                        ts.ultimaSerieMs = m->UltimaSerieMs();
                        ts.abierto = m->PuertoAbierto();
                        ts.cts = m->EstadoCTS();
                        terminales << ts;
                    }
                    QList<HiloSeguimiento> hilos;
                    for (HiloClase c : {HiloClase::Proceso, HiloClase::HTTP, HiloClase::Email, HiloClase::Informes})
                        if (hilos_->Existe(c))
                            hilos << HiloSeguimiento{c, hilos_->UltimaHora(c), hilos_->UltimoCicloMs(c)};
                    const EstadoSeguimiento estado = CalcularEstadoSeguimiento(terminales, hilos, MsMonotonos());
                    EncargarBD([estado](QSqlDatabase db) -> std::function<void()> {
                        EnviarEstadoSeguimientoWeb(db, estado);
                        return {};
                    });
                } catch (...) {
                }
            }
        }
        VigilarEnlace();
        if (enlace_perdido) {
            PararHilos();
            // A loss that waited for the minute after the last recovery.
            ContarAvisosEnlace();
        } else {
            const bool yaConectado = conectado;
            if (!conectado)
                SecuenciaConexion();
            // While the sequence runs on the worker the tick only paints;
            // its result goes on with the rest of the tick.
            if (conectando_) {
                en_tick_ = false;
                Tempo->setInterval(2000);
                Tempo->start();
                return;
            }
            EncolarAlertasPendientes();
            // This run's claims stay its own while it beats.
            if (conectado)
                peticion_.latido = true;
            ContarAvisosEnlace();
            if (yaConectado)
                PasadaDiaria();
            bool seguir = true;
            if (!config_ok) {
                seguir = false;
                // Checked off this thread; a check that passes goes on with
                // the tick at once.
                if (conectado && !comprobando_config_)
                    ComprobarConfigTick();
                if (!conectado || config_rechazada_) {
                    EstadoTexto(QStringLiteral("Sistema no configurado. Entre en configuración"), Qt::red);
                    ReproducirSonido(Ajustes()->alerta_serv_wav);
                }
            }
            // A desk that stepped down keeps watching the controlling one
            // while its own supervisor settings do not pass.
            if (!seguir && conectado && modo_supervisor && relevo_permitido_
                && fmPasados(ultima_recarga_servicios_, 10)) {
                peticion_.estadoControl = true;
                ultima_recarga_servicios_.start();
            }
            // Control taken back: the terminals start once the ones stopped
            // at the step-down are freed.
            if (retomar_terminales_ && config_ok && !modo_supervisor && !panel_terminales->HayTerminales()) {
                retomar_terminales_ = false;
                desconectando_terminales = false;
                ConectarTerminalesSiProcede();
            }
            if (seguir && config_ok) {
                // The capture thread writes its exports below the captures folder.
                QString ruta = QDir::fromNativeSeparators(Ajustes()->ruta_gsm);
                if (!ruta.endsWith(QLatin1Char('/')))
                    ruta += QLatin1Char('/');
                dir_export = ruta.toLower() + QStringLiteral("Export/");
            }
            if (seguir) {
                enlace_datos = conectado;
                if (modo_supervisor || !conectado || !config_ok || cerrando)
                    PararHilos();
                else
                    ArrancarPararHilos();
                if (conectado && config_ok) {
                    // The displaced-desk check and the refresh requests (or
                    // the supervisor panel's values) every 10 s, read by the
                    // worker in one transaction with the console's reloads.
                    if (fmPasados(ultima_recarga_servicios_, 10)) {
                        if (modo_supervisor)
                            peticion_.estadoControl = true;
                        else
                            peticion_.control = true;
                        ultima_recarga_servicios_.start();
                        if (!cerrando)
                            act_pant = true;
                    }
                    RefrescarConsola();
                }
            }
        }
        if (!cerrando) {
            if (conectado && fmPasados(fmHoraDescargaMasiva, 60)) {
                peticion_.descargaMasiva = true;
                fmHoraDescargaMasiva.start();
            }
            PurgarCola();
            VigilarCiclo();
        }
        // What this tick found due goes to the worker (or waits for the
        // next tick while it is busy).
        EnviarTrabajoTick();
    } catch (...) {
    }
    en_tick_ = false;
    if (cerrando) {
        // Asked during this tick: the next one, a second later, closes.
        Tempo->setInterval(1000);
        Tempo->start();
        return;
    }
    Tempo->setInterval(2000);
    Tempo->start();
}

void TFormMain::MostrarAvisoCierre()
{
    if (!gestor::FormAviso)
        gestor::FormAviso = new gestor::TFormAviso(this);
    gestor::FormAviso->EstablecerColor(QColor(0xFC, 0xDD, 0x03));
    gestor::FormAviso->Setmens(QStringLiteral("Cierre de la aplicación.") + QStringLiteral("\r\n")
                               + QStringLiteral("Esperando finalización de procesos ..."));
}

void TFormMain::PasosCierre()
{
    cerrando_programa = true;
    try {
        PararHilos();
    } catch (...) {
    }
    // The window waits for the GSM terminals: each tick frees those that
    // stopped, and the window closes once none is left.
    if (panel_terminales->HayTerminales())
        panel_terminales->DesconectarModems();
    if (!panel_terminales->PermisoCierreModems()) {
        en_tick_ = false;
        Tempo->setInterval(1000);
        Tempo->start();
        return;
    }
    cierre_autorizado_ = true;
    en_tick_ = false;
    close();
    if (isVisible() || !cierre_autorizado_) {
        // The close was refused after all: try again in a second.
        Tempo->setInterval(1000);
        Tempo->start();
    }
}

}  // namespace central
