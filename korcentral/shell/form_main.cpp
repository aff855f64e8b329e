#include "korcentral/shell/form_main.h"

#include "korcentral/core/bd_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/core/control_instalacion.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/localizador.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "platform/senales.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace central {

namespace {
// Section of the program's ini file with the window's placement.
const QString kSeccionPosicionMain = QStringLiteral("main");
}  // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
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

    panel_superv = new QFrame(central);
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
    v->addWidget(panel_superv);
    v->addStretch(1);
    setCentralWidget(central);

    for (int i = 0; i < 5; ++i) {
        StatusBar[i] = new QLabel(this);
        StatusBar[i]->setObjectName(QStringLiteral("StatusBar%1").arg(i));
        statusBar()->addWidget(StatusBar[i], i == 4 ? 1 : 0);
    }

    Tempo = new QTimer(this);
    Tempo->setObjectName(QStringLiteral("Tempo"));
    Tempo->setInterval(1000);
    connect(Tempo, &QTimer::timeout, this, &TFormMain::TempoTimer);
    connect(BSalir, &QPushButton::clicked, this, &QWidget::close);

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
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FormCreate:\r") + QString::fromUtf8(e.what()));
    }
}

TFormMain::~TFormMain()
{
    if (conectado)
        CerrarConexionDatos();
}

QSqlDatabase TFormMain::DATA() const { return ConexionPrincipal(); }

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

void TFormMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (primerShow_) {
        primerShow_ = false;
        Tempo->setInterval(1000);
        Tempo->start();
    }
}

void TFormMain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && splash_) {
        splash_->close();
        splash_->deleteLater();
        splash_ = nullptr;
    }
}

void TFormMain::closeEvent(QCloseEvent* e)
{
    // The orderly close of terminals and threads comes with those parts;
    // here the control is given back and the connection closed.
    Tempo->stop();
    cerrando = true;
    PararHilos();
    if (conectado)
        CerrarConexionDatos();
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
        splash_ = nullptr;
    }
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionPosicionMain, true);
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
    // A tick waiting in a nested loop closes the window itself when it ends.
    if (Tempo->isActive() || primerShow_)
        close();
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
    for (int i = 0; i < 4; ++i)
        StatusBar[i]->clear();
    HabilitarControles(Panel_menu, false, QStringLiteral("label_status"));
    BSalir->setEnabled(true);
}

void TFormMain::HabilitarPantalla()
{
    panel_superv->setVisible(modo_supervisor);
    HabilitarControles(Panel_menu, true, QStringLiteral("label_status"));
    BConexion->setEnabled(!modo_supervisor);
}

void TFormMain::ActivarActPant() { act_pant = true; }
void TFormMain::ActivarActEventos() { act_eventos = true; }
void TFormMain::ActivarActColas() { act_colas = true; }
void TFormMain::ActivarActFicheros() { act_ficheros = true; }

void TFormMain::NuevoEventoMain(int cliente, int turno, int tipo, const QString& evento, const QString& telefono)
{
    if (!conectado)
        return;
    if (modo_supervisor && tipo != TipoEvento::MensajeOperador)
        return;
    if (EscribirEvento(DATA(), cliente, turno, tipo, evento, telefono))
        act_eventos = true;
}

void TFormMain::EliminaEventosAntiguos()
{
    if (!conectado)
        return;
    try {
        const int n = BorrarEventosAntiguos(DATA(), ajustes_central.dias_borrar_eventos);
        if (n > 0 && ajustes_central.exhaustivo)
            NuevoEventoMain(0, 0, TipoEvento::Informacion, QStringLiteral("Eliminados %1 eventos antiguos.").arg(n));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EliminaEventosAntiguos:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormMain::ComprobarRelojServidor(const QString& servidor)
{
    HoraServidor r;
    if (!SincronizarHoraServidor(servidor, &r))
        return;
    const QString aviso = TextoDesfaseReloj(servidor, r, ajustes_central.desfase_maximo_reloj);
    if (!aviso.isEmpty())
        NuevoEventoMain(0, 0, TipoEvento::FalloTecnico, aviso);
    else if (ajustes_central.exhaustivo)
        NuevoEventoMain(0, 0, TipoEvento::Informacion, QStringLiteral("Hora del PC comprobada con la del servidor %1.").arg(servidor));
}

void TFormMain::CerrarConexionDatos()
{
    // What the connection's before-disconnect event does: give the control back.
    if (conectado && !modo_supervisor)
        LiberarControlPC(DATA(), instalacion.NombrePC, instalacion.NombreUsuario);
    if (QSqlDatabase::contains(kConexionPrincipal))
        ConexionPrincipal().close();
    conectado = false;
}

bool TFormMain::ComprobarConfig()
{
    try {
        QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select gsmpath, gsmpathsup, gsmoff, alrtrcp, mntmob, mntemail, dwnrcp from br_config"));
        if (!q.next())
            return false;
        const QString gsmpath = TextoBD(q.value(0)).trimmed();
        const QString gsmpathsup = TextoBD(q.value(1)).trimmed();
        const bool gsmoff = BooleanoBD(q.value(2));
        const QString alrtrcp = TextoBD(q.value(3)).trimmed();
        const QString mntmob = TextoBD(q.value(4)).trimmed();
        const QString mntemail = TextoBD(q.value(5)).trimmed();
        if (modo_supervisor) {
            if (!gsmoff && !QFileInfo(gsmpathsup).isDir())
                return false;
        } else {
            QString error;
            if (ProbarAccesoCarpeta(gsmpath, error) != 0) {
                if (config_ok)
                    AvisoMantenimiento(QStringLiteral("Falta o es incorrecta la ruta de ficheros de salida.") + QStringLiteral("\r") + error);
                return false;
            }
        }
        if (alrtrcp.isEmpty())
            return false;
        return !mntmob.isEmpty() || !mntemail.isEmpty();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en comprobación de config:\rNo se han podido leer los datos de la bbdd:\r\r")
                           + QString::fromUtf8(e.what()));
        return false;
    }
}

void TFormMain::MostrarEstadoControl()
{
    try {
        const DatosSupervisor d = LeerEstadoControl(DATA());
        if (!d.fila)
            return;
        StatusBar[4]->setText(QStringLiteral("Ultimo proceso") + QStringLiteral(": ")
                              + (d.ultimoProceso.isValid() ? d.ultimoProceso.toString(formato_hora_larga) : QString()));
        if (!d.equipoControl.isEmpty()) {
            Label_superv->setStyleSheet(QStringLiteral("color: white; font-weight: normal;"));
            Label_superv->setText(QStringLiteral("PC realizando el control: %1").arg(d.equipoControl));
        } else {
            Label_superv->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
            Label_superv->setText(QStringLiteral("No hay ningún PC realizando el control").toUpper());
        }
        QCoreApplication::processEvents();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarEstadoControl:\r") + QString::fromUtf8(e.what()));
    }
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

void TFormMain::SecuenciaConexion()
{
    config_ok = false;
    DeshabilitarPantalla();
    EstadoTexto(QStringLiteral("Conectando") + QStringLiteral(" ..."), Qt::black);
    QCoreApplication::processEvents();
    conectado = ConectarBD();
    // The engine puts its own SIGTERM/SIGINT handlers in place at the first
    // attachment; they would kill the connections under a running program.
    RestablecerManejadoresSenales();
    if (!conectado)
        return;
    PrepararConsultaServicios();
    EstadoControl control;
    try {
        control = TomarControlPC(DATA(), instalacion.NombrePC, instalacion.NombreUsuario, modo_supervisor,
                                 [](const QString& texto) { return DialogoTomarControl(texto); });
    } catch (const std::exception& e) {
        // Nobody would control the services: said once (box and event log),
        // then the next ticks connect and claim again quietly.
        const QString motivo = QString::fromUtf8(e.what()).simplified();
        const QString texto = QStringLiteral("Error al tomar el control de los servicios: ") + motivo;
        if (RegistrarFalloConexion(texto)) {
            NuevoEventoMain(0, 0, TipoEvento::FalloTecnico, texto);
            MostrarMensaje(QStringLiteral("Error al tomar el control de los servicios:\r\r") + motivo
                               + QStringLiteral("\r\rEl programa lo seguirá intentando."),
                           3, 0);
        }
        CerrarConexionDatos();
        EstadoTexto(QStringLiteral("No se ha podido tomar el control de los servicios"), Qt::red);
        return;
    }
    OlvidarFalloConexion();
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
        try {
            version_motor = VersionMotor();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en VersionMotor:\r") + QString::fromUtf8(e.what()));
        }
        EstadoTexto(QStringLiteral("Iniciando") + QStringLiteral(" ..."), Qt::black);

        LeerSeries();
        StatusBar[0]->setText(QStringLiteral("nº serie") + QStringLiteral(": ") + instalacion.nserie);
        hora_pasada_diaria_ = Ahora();
        setWindowTitle(Leyenda());

        CargarConfigCompartida();
        if (modo_debug)
            ajustes_central.debug = true;
        AplicarAjustesCompartidos();
        QCoreApplication::processEvents();

        NuevoEventoMain(0, 0, TipoEvento::Inicio, label_status->text());
        ComprobarLimiteSMS();
        act_colas = act_eventos = act_pant = true;
        config_ok = ComprobarConfig();
        LimpiarRefrescoConfig(DATA());
        if (config_ok && !modo_supervisor)
            ConectarTerminales();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en la conexión:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormMain::PasadaDiaria()
{
    if (!hora_pasada_diaria_.isValid() || hora_pasada_diaria_.date() >= Ahora().date())
        return;
    try {
        LeerSeries();
        hora_pasada_diaria_ = Ahora();
        config_ok = ComprobarConfig();
        if (ajustes_central.borrar_eventos)
            EliminaEventosAntiguos();
    } catch (...) {
    }
}

void TFormMain::VigilarEnlace()
{
    if (!ajustes_central.control_datos || cadena_conexion.isEmpty()) {
        enlace_perdido = false;
        return;
    }
    const auto textoHora = [](const QDateTime& t) {
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("dd/MM/yyyy")) : t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    if (!enlace_perdido) {
        if (ComprobarConexion())
            return;
        enlace_perdido = true;
        hora_prueba_enlace_ = Ahora();
        hora_perdida_ = hora_prueba_enlace_;
        CerrarConexionDatos();
        config_ok = false;
        DeshabilitarPantalla();
        const QString texto = QStringLiteral("La conexíon de datos se perdió a las %1").arg(textoHora(hora_perdida_));
        EstadoTexto(texto, Qt::red);
        QCoreApplication::processEvents();
        if (!modo_supervisor)
            AvisoMantenimiento(texto);
    } else if (SegundosEntre(hora_prueba_enlace_, Ahora()) > 10) {
        hora_prueba_enlace_ = Ahora();
        if (!ComprobarConexion())
            return;
        enlace_perdido = false;
        const QString texto = QStringLiteral("Recuperada la conexíon de datos que se perdió a las %1").arg(textoHora(hora_perdida_));
        EstadoTexto(texto, Qt::black);
        if (!modo_supervisor) {
            AvisoMantenimiento(texto);
            // Written once the connection is back (next step of this tick).
            pendiente_recuperacion_ = texto;
        }
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
}

void TFormMain::TempoTimer()
{
    Tempo->stop();
    try {
        // The PC clock against the time server, every 6 hours.
        if (!modo_supervisor && (!hora_sincro_.isValid() || SegundosEntre(hora_sincro_, Ahora()) > 6 * 3600)) {
            hora_sincro_ = Ahora();
            const QString servidor = ajustes_central.servidor_sincro.trimmed();
            if (ajustes_central.sincro_pc && !servidor.isEmpty() && conectado)
                ComprobarRelojServidor(servidor);
        }
        VigilarEnlace();
        if (enlace_perdido) {
            PararHilos();
        } else {
            const bool yaConectado = conectado;
            if (!conectado)
                SecuenciaConexion();
            if (conectado && !pendiente_recuperacion_.isEmpty()) {
                NuevoEventoMain(0, 0, TipoEvento::Inicio, pendiente_recuperacion_);
                pendiente_recuperacion_.clear();
            }
            if (yaConectado)
                PasadaDiaria();
            bool seguir = true;
            if (!config_ok) {
                config_ok = conectado && ComprobarConfig();
                if (!config_ok) {
                    EstadoTexto(QStringLiteral("Sistema no configurado. Entre en configuración"), Qt::red);
                    seguir = false;
                } else if (!modo_supervisor && !desconectando_terminales && !cerrando) {
                    ConectarTerminales();
                }
            }
            if (seguir) {
                if (modo_supervisor || !conectado || !config_ok || cerrando)
                    PararHilos();
                else
                    ArrancarPararHilos();
                if (conectado && config_ok) {
                    if (!ultima_recarga_servicios_.isValid() || SegundosEntre(ultima_recarga_servicios_, Ahora()) > 10) {
                        if (modo_supervisor) {
                            MostrarEstadoControl();
                        } else {
                            try {
                                const RefrescoStatus r = LeerRefrescoStatus(DATA());
                                if (r.config)
                                    CargarConfigCompartida();
                                if (r.ficheros)
                                    act_ficheros = true;
                            } catch (const std::exception& e) {
                                AlertaProgramacion(QStringLiteral("Error en ComprobarRefrescoStatus:\r") + QString::fromUtf8(e.what()));
                            }
                        }
                        ultima_recarga_servicios_ = Ahora();
                        if (!cerrando)
                            act_pant = true;
                    }
                    RefrescarConsola();
                }
            }
        }
    } catch (...) {
    }
    if (cerrando) {
        close();
        return;
    }
    Tempo->setInterval(cerrando ? 1000 : 2000);
    Tempo->start();
}

}  // namespace central
