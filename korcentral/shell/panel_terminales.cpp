/*
 * Runs the GSM terminals and the capture files of the main window: one terminal for each port, a
 * tree of the files in the captures folder, and the buttons that process or forward them.
 * Maintenance SMS can come from any thread; they are passed to the window thread and offered to
 * one terminal at a time, each answer moving the work on. Closing takes several calls:
 * PermisoCierreModems asks and stops the terminals, DesconectarModems frees those that have
 * stopped, and the close is allowed when none is left.
 */
#include "korcentral/shell/panel_terminales.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/gsm/form_detalle.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/shell/acciones_servicio.h"
#include "korcentral/shell/consola_servicios.h"
#include "korcentral/shell/form_email.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/form_numero.h"
#include "korcentral/shell/form_reenvio_manual.h"
#include "korcentral/shell/form_sms.h"
#include "korcentral/shell/lanzadores_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "shared/dialogos_gestor.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/mensajes.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

namespace central {

namespace {

// The program's GSM terminal behind the console's view of it.
class ptTerminalGSM : public TerminalConsola {
public:
    ptTerminalGSM(int indice, const QString& puerto) : m_(std::make_unique<TModem>(indice, puerto)) {}
    int EstadoModem() const override { return m_->EstadoModem(); }
    bool Parando() const override { return m_->Parando(); }
    int pin() const override { return m_->pin(); }
    void ArrancarModem() override { m_->ArrancarModem(); }
    void PararModem() override { m_->PararModem(); }
    void SolicitarPinPuk() override { m_->SolicitarPinPuk(); }
    void MostrarDetalle() override { TFormDetalle::Abrir(m_.get())->indice = m_->indice(); }
    TModem* Modem() override { return m_.get(); }

private:
    // Sole owner of the modem: a pointer given out by Modem() is good only while this object stays
    // in the panel's array.
    std::unique_ptr<TModem> m_;
};

// The console's "Email" when the program's own account is not set up.
const AvisoApertura kPtSinProgramaCorreo = {
    QStringLiteral("No se puede enviar el email: la cuenta de email del programa no está configurada y probada (configúrela en "
                   "\"Config\" y pulse \"Probar\"), y no se ha podido abrir el programa de correo del equipo."),
    QStringLiteral("El equipo no tiene un programa de correo que abra el mensaje."),
    QStringLiteral("Configure la cuenta de email en \"Config\" y pulse \"Probar\", o instale y configure un programa de correo.")};

const QString kPtAvisoEmail = QStringLiteral("La configuración de email no es correcta.") + QStringLiteral("\r\n")
    + QStringLiteral("No se podrán realizar los reenvíos que defina mientras no la configure.");

QTreeWidget* ptArbol(QWidget* padre, const char* nombre)
{
    auto* a = new QTreeWidget(padre);
    a->setObjectName(QLatin1String(nombre));
    a->header()->hide();
    a->setRootIsDecorated(false);
    // This policy makes the tree emit customContextMenuRequested, on which the constructor's right
    // button handling depends.
    a->setContextMenuPolicy(Qt::CustomContextMenu);
    return a;
}

// The process-wide sources of ports and terminals (null: the computer's).
FuentePuertosPanel& ptFuentePuertos()
{
    // Built at first use and looked up again at each call of the panel's puertos function, so a
    // source set after the panel exists still counts at the next connection.
    static FuentePuertosPanel f;
    return f;
}

FabricaTerminalesPanel& ptFabricaTerminales()
{
    static FabricaTerminalesPanel f;
    return f;
}

}  // namespace

void EstablecerFuentePuertosPanel(FuentePuertosPanel fuente) { ptFuentePuertos() = std::move(fuente); }

void EstablecerFabricaTerminalesPanel(FabricaTerminalesPanel fabrica) { ptFabricaTerminales() = std::move(fabrica); }

QString PreguntaCierrePrograma(bool supervisor)
{
    QString t = QStringLiteral("¿Desea cerrar el programa?");
    if (!supervisor)
        t += QStringLiteral("\r\r")
            + QStringLiteral("Si cierra la aplicación no podrá capturar la información proveniente\rde los equipos GSM")
            + QLatin1Char(' ') + QStringLiteral("ni controlar los servicios de los clientes") + QLatin1Char('.');
    return t;
}

// The widgets made here are children of the main window's panels, while this object is a child of
// the window itself; the window therefore frees them, and the destructor below only has to deal
// with terminals and registered callbacks.
TPanelTerminales::TPanelTerminales(TFormMain* main) : QObject(main), main_(main)
{
    // Terminals on top of the queue counters.
    titulo_modems = new QLabel(QStringLiteral("   Estado de los terminales GSM"), main->panel_modems);
    titulo_modems->setObjectName(QStringLiteral("titulo_modems"));
    arbol_modems = ptArbol(main->panel_modems, "arbol_modems");
    if (auto* v = qobject_cast<QBoxLayout*>(main->panel_modems->layout())) {
        v->insertWidget(0, titulo_modems);
        v->insertWidget(1, arbol_modems, 1);
    }
    // The captures tree and its menu.
    auto* vf = qobject_cast<QBoxLayout*>(main->Panel_ficheros->layout());
    if (!vf) {
        vf = new QVBoxLayout(main->Panel_ficheros);
        vf->setContentsMargins(0, 0, 0, 0);
    }
    titulo_ficheros = new QLabel(QStringLiteral("   Capturas desde equipos GSM"), main->Panel_ficheros);
    titulo_ficheros->setObjectName(QStringLiteral("titulo_ficheros"));
    arbol_ficheros = ptArbol(main->Panel_ficheros, "arbol_ficheros");
    vf->addWidget(titulo_ficheros);
    vf->addWidget(arbol_ficheros, 1);
    menu_ficheros = new QMenu(arbol_ficheros);
    menu_ficheros->setObjectName(QStringLiteral("menu_ficheros"));
    auto accion = [this](const char* nombre, const char* texto) {
        QAction* a = menu_ficheros->addAction(QString::fromUtf8(texto));
        a->setObjectName(QLatin1String(nombre));
        return a;
    };
    Procesarfichero1 = accion("Procesarfichero1", "Procesar fichero");
    Procesartodos1 = accion("Procesartodos1", "Procesar todos");
    menu_ficheros->addSeparator();
    m_reenviar = accion("m_reenviar", "Reenviar");
    m_autocapturar = accion("m_autocapturar", "Auto-capturar");
    menu_ficheros->addSeparator();
    Explorar1 = accion("Explorar1", "Explorar");
    connect(Procesarfichero1, &QAction::triggered, this, &TPanelTerminales::Procesarfichero1Click);
    connect(Procesartodos1, &QAction::triggered, this, &TPanelTerminales::Procesartodos1Click);
    connect(Explorar1, &QAction::triggered, this, &TPanelTerminales::Explorar1Click);
    connect(m_reenviar, &QAction::triggered, this, [this] {
        // The node is looked up when the action fires, not when the menu opens, because
        // Actualiza_Ficheros may have changed the tree in between.
        if (QTreeWidgetItem* n = arbol_ficheros->currentItem())
            main_->consola_servicios->acciones->m_reenviarClick(QFileInfo(RutaNodo(n)).fileName());
    });
    connect(m_autocapturar, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem* n = arbol_ficheros->currentItem())
            main_->consola_servicios->acciones->m_autocapturarClick(n->text(0), RutaNodo(n));
    });
    // A right button press selects the node under it.
    for (QTreeWidget* a : {arbol_modems, arbol_ficheros}) {
        connect(a, &QWidget::customContextMenuRequested, this, [this, a](const QPoint& p) {
            if (QTreeWidgetItem* n = a->itemAt(p))
                a->setCurrentItem(n);
            // popup returns at once and does not hold up the window thread. The point arrives in
            // viewport coordinates, so it is mapped through the viewport and not through the tree.
            if (a == arbol_ficheros)
                menu_ficheros->popup(a->viewport()->mapToGlobal(p));
        });
    }
    connect(arbol_modems, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* n) { arbol_modemsDblClick(n); });

    // Forward buttons beside the forwards counter.
    if (auto* h = qobject_cast<QBoxLayout*>(main->Panel_ficheros_reenvio->layout())) {
        BReenvioManual = new QPushButton(QStringLiteral("Reenvío manual"), main->Panel_ficheros_reenvio);
        BReenvioManual->setObjectName(QStringLiteral("BReenvioManual"));
        BComprobarReenvios = new QPushButton(QStringLiteral("Renviar todos"), main->Panel_ficheros_reenvio);
        BComprobarReenvios->setObjectName(QStringLiteral("BComprobarReenvios"));
        h->insertWidget(1, BReenvioManual);
        h->insertWidget(2, BComprobarReenvios);
        connect(BReenvioManual, &QPushButton::clicked, this, &TPanelTerminales::BReenvioManualClick);
        connect(BComprobarReenvios, &QPushButton::clicked, this, &TPanelTerminales::BComprobarReenviosClick);
    }
    connect(main->BForzar, &QPushButton::clicked, this, &TPanelTerminales::BForzarClick);
    connect(main->BSMS, &QPushButton::clicked, this, &TPanelTerminales::BSMSClick);
    connect(main->BEmail, &QPushButton::clicked, this, &TPanelTerminales::BEmailClick);

    // What the panel does outside itself goes through these function members, so each can be
    // replaced without touching the methods that call them. The defaults for ports and terminals
    // ask the process-wide sources at each call.
    puertos = [] {
        const FuentePuertosPanel& f = ptFuentePuertos();
        return f ? f() : ListarPuertosDisponibles();
    };
    crearTerminal = [](int i, const QString& p) -> std::unique_ptr<TerminalConsola> {
        const FabricaTerminalesPanel& f = ptFabricaTerminales();
        if (f)
            return f(i, p);
        return std::make_unique<ptTerminalGSM>(i, p);
    };
    lanzarCaptura = [](const QString& f, bool av, bool au, bool bu) { LanzarCaptura(f, av, au, bu); };
    lanzarAutoCaptura = [](const QStringList& f) { LanzarAutoCaptura(f); };
    lanzarCapturaLista = [](const QStringList& f, bool av, bool au, bool bu) { LanzarCapturaLista(f, av, au, bu); };
    abrirCarpeta = [](const QString& c) { AbrirCarpeta(c); };
    abrirSMS = [this](const QString& t) { AbrirFormSMS(main_, t); };
    abrirEmail = [this](const QString& para, const QString& asunto) { AbrirFormEmail(main_, para, asunto); };
    abrirNumero = [this] { AbrirFormNumero(main_); };
    abrirReenvio = [this](const QStringList& f) { AbrirReenvioManual(main_, f); };
    mailto = [] {
        // Without a desktop mail program the sending itself says so.
        central::EnviarEmailMailto(QString(), QString(), QString(), &kPtSinProgramaCorreo);
    };

    // The maintenance alert sends its SMS through a free terminal of this
    // array before any terminal exists (none of them may start before it).
    SalidasAlertaMantenimiento().smsInmediato = [this](const QString& tel, const QString& texto, const QString& textoCola) {
        // The function captures `this`, which is why the destructor takes it back.
        return SMSInmediato(tel, texto, textoCola);
    };

    // The detail window walks the console's terminals in index order.
    TFormDetalle::RegistrarTerminales([this] {
        // Freed entries and terminals without a TModem are left out, so a position in this list
        // can differ from the index in modems.
        QList<TModem*> l;
        for (const auto& m : modems)
            if (m && m->Modem())
                l << m->Modem();
        return l;
    });
}

TPanelTerminales::~TPanelTerminales()
{
    // Alerts raised while the terminals stop are queued.
    terminalesReales_ = 0;
    // The registered function walks modems through `this`, so it is withdrawn before the array is
    // emptied.
    TFormDetalle::RegistrarTerminales({});
    // Each terminal stops its thread and waits for it when freed.
    modems.clear();
    // Taken back after the terminals have stopped: until then an alert can still call it, and with
    // the count at 0 it is normally told to use the queue.
    SalidasAlertaMantenimiento().smsInmediato = nullptr;
}

// Keeps in terminalesReales_ how many entries hold a TModem. SMSInmediato reads this number from
// any thread, where it could not walk modems while the window thread changes it, so this must be
// called after the array changes.
void TPanelTerminales::ContarTerminales()
{
    int n = 0;
    for (const auto& m : modems)
        if (m && m->Modem())
            ++n;
    terminalesReales_ = n;
}

// True means that the panel has taken charge of the SMS, not that it was sent; false leaves it to
// the caller. With at least one real terminal the answer is true. With none, it is true only when
// textoCola has text and the window already holds SMS for this phone.
bool TPanelTerminales::SMSInmediato(const QString& tel, const QString& texto, const QString& textoCola)
{
    // With SMS to this phone kept by the window, one for the queue must go
    // behind them.
    if (terminalesReales_.load() == 0 && (textoCola.isEmpty() || !HaySMSRetenido(tel)))
        return false;
    // The caller may be any thread and never waits for a terminal: the
    // window thread takes the SMS in turn and the terminals answer it there.
    QMetaObject::invokeMethod(
        this,
        [this, sms = SMSMantenimiento{tel, texto, textoCola}] {
            // Runs on the window thread, where the list of pending SMS and the state of the offer
            // are handled, so they need no lock.
            smsMant_.push_back(sms);
            AtenderSMS();
        },
        Qt::QueuedConnection);
    return true;
}

// Takes SMS from the front until one is under way. Either flag stops the loop: preguntandoCola_
// while the queue is asked, ofreciendo_ while a terminal has the SMS; the answer clears its flag
// and calls this method again. When OfrecerSMSDesde finds no terminal the flag stays false and the
// loop goes on with the next SMS. A call while one is under way does nothing.
void TPanelTerminales::AtenderSMS()
{
    // One at a time, so that a phone gets its messages in the order they
    // were raised: the loss of the data link before its recovery.
    while (!ofreciendo_ && !preguntandoCola_ && !smsMant_.empty()) {
        const SMSMantenimiento sms = smsMant_.front();
        smsMant_.pop_front();
        if (!sms.textoCola.isEmpty()) {
            // Whether others wait for this phone is asked off this thread,
            // in order with the queue's writes; meanwhile the next SMS waits.
            preguntandoCola_ = true;
            // The answer can come after the panel is gone; the pointer is then null and the
            // callback leaves without touching it.
            QPointer<TPanelTerminales> yo(this);
            main_->EncolarSiEspera(sms.tel, sms.textoCola, [yo, sms](bool encolado) {
                if (!yo)
                    return;
                yo->preguntandoCola_ = false;
                // Once queued behind the others, the SMS is finished here. Otherwise the terminals
                // are tried from the first one.
                if (!encolado)
                    yo->OfrecerSMSDesde(0, sms);
                // Has no effect when the line above opened an offer, since that offer's own answer
                // goes on with the list.
                yo->AtenderSMS();
            });
            return;
        }
        OfrecerSMSDesde(0, sms);
    }
}

// Offers the SMS to the first usable terminal from indice on and returns without waiting. With
// three terminals that all refuse, the offers go to 0, 1 and 2, each made from the answer to the
// one before; the call with 3 finds nobody, and the SMS goes to the queue when textoCola has text.
void TPanelTerminales::OfrecerSMSDesde(int indice, const SMSMantenimiento& sms)
{
    // Cleared first, so that a search that finds no terminal leaves the panel free for the next
    // SMS.
    ofreciendo_ = false;
    for (int i = qMax(0, indice); i < int(modems.size()); ++i) {
        TModem* m = modems[i] ? modems[i]->Modem() : nullptr;
        if (!m || m->Parando())
            continue;
        // The terminal checks that it is free and takes it in one step on
        // its own thread; a busy one hands the SMS to the next.
        ofreciendo_ = true;
        ofrecido_ = sms;
        indiceOfrecido_ = i;
        // RevisarSMSOfrecido reads a null here, while an offer is open, as the sign that the
        // terminal was freed before it answered.
        terminalOfrecido_ = m;
        // Each offer has its own number, which its answer carries. If the SMS has moved on
        // meanwhile, the late answer brings an older number and is dropped, so the same SMS does
        // not go forward twice.
        const quint64 numero = ++numeroOferta_;
        QPointer<TPanelTerminales> yo(this);
        m->UsoDirecto(
            this,
            [tel = sms.tel, texto = sms.texto](TModem& t) {
                // Works on copies of the number and the text, because it runs on another thread
                // and possibly long after OfrecerSMSDesde returned; it touches nothing of the
                // panel.
                const bool enviado = t.EnviarSMS(tel, texto);
                // Said here, on the terminal's thread: the log has it even
                // when the console is gone before the answer arrives.
                if (!enviado)
                    AnotarRegistroErrores(QStringLiteral("Error al enviar el aviso de mantenimiento al %1 por el terminal %2:\r")
                                              .arg(tel, t.puerto())
                                          + texto);
                return QVariant(enviado);
            },
            [yo, numero](bool disponible, const QVariant& enviado) {
                if (!yo || yo->numeroOferta_ != numero || !yo->ofreciendo_)
                    return;
                // The offer is closed before the next step, since OfrecerSMSDesde opens a new one
                // only if it finds another terminal.
                yo->ofreciendo_ = false;
                // A busy terminal, or one whose modem refused the message,
                // hands it to the next; after the last one it goes as when
                // none was free.
                if (!disponible || !enviado.toBool())
                    yo->OfrecerSMSDesde(yo->indiceOfrecido_ + 1, yo->ofrecido_);
                // Goes on with the list when this SMS is finished, whether sent or out of
                // terminals; with a new offer open it does nothing.
                yo->AtenderSMS();
            });
        // One offer at a time: the rest of the terminals are tried from the answer, not from this
        // loop.
        return;
    }
    // No terminal free or able to send it: the queue keeps the bare message,
    // for the copies that queue it (the window keeps it while the queue
    // cannot).
    if (!sms.textoCola.isEmpty())
        main_->EncolarORetenerSMS(sms.tel, sms.textoCola);
}

// To be called after terminals are freed, as a freed one may never answer and the SMS behind it
// would wait for ever. It acts only when an offer is open and its terminal is gone, and raises the
// offer number first so that an answer still on its way no longer matches.
void TPanelTerminales::RevisarSMSOfrecido()
{
    if (!ofreciendo_ || terminalOfrecido_)
        return;
    // Its terminal went with the offer unanswered: the next one gets it.
    ++numeroOferta_;
    OfrecerSMSDesde(indiceOfrecido_ + 1, ofrecido_);
    AtenderSMS();
}

// --- Terminals ------------------------------------------------------------------

void TPanelTerminales::ConectarModems()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    arbol_modems->clear();
    // Disabled for the whole run, because processEvents in the loop would let a second click enter
    // this method while it is still filling modems.
    main_->BConexion->setEnabled(false);
    try {
        const QStringList lista = puertos();
        // The old terminals are freed before new ones are made for the same ports. The array is
        // then empty, so an offer left open by them finds no terminal and goes the way of the
        // queue instead of waiting for the new ones.
        modems.clear();
        RevisarSMSOfrecido();
        modems.resize(lista.size());
        for (int i = 0; i < lista.size(); ++i) {
            modems[i] = crearTerminal(i, lista[i]);
            auto* n = new QTreeWidgetItem(arbol_modems, QStringList{lista[i]});
            // The same number serves as position in modems, as index that the terminal reports in
            // EstadoCambiado and as data of its node. TerminalCambiado and arbol_modemsDblClick
            // rely on the three being equal.
            n->setData(0, Qt::UserRole, i);
            // Connected before ArrancarModem, so that the first change of state already reaches
            // the tree.
            if (TModem* m = modems[i]->Modem())
                connect(m, &TModem::EstadoCambiado, this, &TPanelTerminales::TerminalCambiado);
            modems[i]->ArrancarModem();
            QThread::msleep(10);
            // Lets the tree show the states of the terminals started so far while the others are
            // still to come.
            QCoreApplication::processEvents();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ConectarModems:\r") + QString::fromUtf8(e.what()));
    }
    // From here on the steps also run after an exception: the terminals that exist are counted,
    // the flags of an earlier stop or close are reset, and the button and the cursor come back.
    ContarTerminales();
    main_->desconectando_terminales = false;
    desconectando_modems = false;
    main_->cerrando = false;
    cerrando_programa = false;
    main_->BConexion->setText(HayTerminales() ? QStringLiteral("Desconectar") : QStringLiteral("Conectar"));
    main_->BConexion->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TPanelTerminales::TerminalCambiado(int indice, const QString& texto, int icono)
{
    for (int i = 0; i < arbol_modems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = arbol_modems->topLevelItem(i);
        if (n->data(0, Qt::UserRole).toInt() != indice)
            continue;
        n->setText(0, texto);
        QPixmap p;
        // When the library lacks the picture the node keeps its previous icon; an icono of 3 asks
        // for "modem3".
        if (::CargarImagen(p, QStringLiteral("modem%1").arg(icono)))
            n->setIcon(0, QIcon(p));
    }
}

// Only asks the terminals to stop and frees none of them; DesconectarModems does that once they
// have stopped. Terminals already stopping are not asked again.
void TPanelTerminales::PararModems()
{
    main_->desconectando_terminales = true;
    desconectando_modems = true;
    for (int i = int(modems.size()) - 1; i >= 0; --i)
        if (modems[i] && !modems[i]->Parando())
            modems[i]->PararModem();
}

// Can be called again and again while the terminals stop. Each pass frees those whose state is 0
// or less, and the final steps run only when none is still working. With states 0, 3 and 0, the
// first pass frees entries 2 and 0 and returns; a later one, when entry 1 has come down to 0,
// frees it and finishes.
void TPanelTerminales::DesconectarModems()
{
    bool todos = true;
    for (int i = int(modems.size()) - 1; i >= 0; --i) {
        if (!modems[i])
            continue;
        // Read before the terminal is freed, for the error texts. Nodes are created in the order
        // of modems, so the position in the tree is the index.
        const QString puerto = arbol_modems->topLevelItem(i) ? arbol_modems->topLevelItem(i)->text(0) : QString();
        try {
            if (modems[i]->EstadoModem() > 0) {
                todos = false;   // still working: it stops on its own thread
                continue;
            }
            modems[i]->PararModem();
            try {
                // The entry stays in the array as null, so that the others keep the index that
                // their nodes hold. This is why the loops over modems test each entry.
                modems[i].reset();
                ContarTerminales();
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en DesconectarModems.Free para terminal %1 - %2:\r").arg(i).arg(puerto)
                                   + QString::fromUtf8(e.what()));
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en DesconectarModems para terminal %1 - %2:\r").arg(i).arg(puerto)
                               + QString::fromUtf8(e.what()));
        }
    }
    // Done before the early return, so that an SMS offered to a terminal just freed moves on even
    // while other terminals are still working.
    RevisarSMSOfrecido();
    if (!todos)
        return;
    try {
        modems.clear();
        ContarTerminales();
        main_->BConexion->setText(QStringLiteral("Conectar"));
        arbol_modems->clear();
        // The flag is set when a double click opens the detail window; without it the window is
        // not even asked for.
        if (detalleAbierto_) {
            TFormDetalle::Instancia()->close();
            detalleAbierto_ = false;
        }
        main_->NuevoEventoMain(0, 0, TipoEvento::Cierre,
                               main_->cerrando ? QStringLiteral("Terminales desconectados.") + QLatin1Char(' ')
                                                     + QStringLiteral("Cierre de la aplicación.")
                                               : QStringLiteral("Terminales desconectados."));
        // Takes down the waiting notice that PermisoCierreModems puts up.
        if (gestor::FormAviso && gestor::FormAviso->isVisible()) {
            gestor::FormAviso->close();
            gestor::FormAviso->deleteLater();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en DesconectarModems.Destrucción:\r") + QString::fromUtf8(e.what()));
    }
}

// Tells whether the program may close now. The first call asks the operator and, after a yes,
// marks the close and stops the terminals, but still returns false, even when there are no
// terminals; the caller has to ask again. Later calls skip the question and return true once
// HayTerminales is false.
bool TPanelTerminales::PermisoCierreModems()
{
    try {
        if (!main_->cerrando) {
            // An answer other than 6 leaves flags and terminals as they were, so the question
            // comes up again at the next attempt.
            if (MostrarMensaje(PreguntaCierrePrograma(modo_supervisor), 1, 1) != 6)
                return false;
            main_->NuevoEventoMain(0, 0, TipoEvento::EsperaProcesos,
                                   HayTerminales() ? QStringLiteral("Cierre de la aplicación.") + QLatin1Char(' ')
                                                         + QStringLiteral("Esperando finalización de procesos ...")
                                                   : QStringLiteral("Cierre de la aplicación."));
            main_->cerrando = true;
            cerrando_programa = true;
            PararModems();
            return false;
        }
        if (HayTerminales()) {
            bool alguno = false;
            for (auto& m : modems) {
                if (m && m->EstadoModem() > 0) {
                    m->PararModem();
                    alguno = true;
                }
            }
            if (alguno) {
                // Repeated calls replace the notice and do not pile them up; the old one is freed
                // when control is back in the event loop.
                if (gestor::FormAviso)
                    gestor::FormAviso->deleteLater();
                gestor::FormAviso = new gestor::TFormAviso(main_);
                gestor::FormAviso->EstablecerColor(gestor::TFormAviso::ColorDefecto());
                gestor::FormAviso->Setmens(QStringLiteral("Cierre de la aplicación:\r\nEsperando finalización de procesos ..."));
            }
            // Also false when no terminal is working any more: the close waits until HayTerminales
            // is false, not just until they have stopped.
            return false;
        }
        if (gestor::FormAviso)
            gestor::FormAviso->close();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en PermisoCierreModems: ") + QString::fromUtf8(e.what()));
        // An error refuses the close, so the program does not end with terminals in an unknown
        // state.
        return false;
    }
}

void TPanelTerminales::arbol_modemsDblClick(QTreeWidgetItem* nodo)
{
    if (!nodo)
        return;
    try {
        const int i = nodo->data(0, Qt::UserRole).toInt();
        // A node can outlive its terminal: DesconectarModems frees the entries one by one but
        // clears the tree only at the end, so a null entry is normal here.
        if (i < 0 || i >= int(modems.size()) || !modems[i])
            return;
        // Both conditions are needed for the question about the code: with a SIM problem but a
        // pin() of 0 or more, the detail window opens instead.
        if (modems[i]->EstadoModem() == EstadoTerminal::ProblemaSIM && modems[i]->pin() < 0) {
            modems[i]->SolicitarPinPuk();
        } else {
            modems[i]->MostrarDetalle();
            detalleAbierto_ = true;
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en arbol_modemsDblClick:\r") + QString::fromUtf8(e.what()));
    }
}

// --- Capture files --------------------------------------------------------------

QString TPanelTerminales::FicheroSeleccionado() const
{
    QTreeWidgetItem* n = arbol_ficheros->currentItem();
    return n ? n->text(0) : QString();
}

QString TPanelTerminales::RutaNodo(QTreeWidgetItem* nodo) const
{
    if (!nodo)
        return {};
    // The producers write names with capitals; the node shows them in lower
    // case and keeps the name as written.
    QString nombre = nodo->data(0, Qt::UserRole).toString();
    // A node without a stored name falls back to its text, so "abc" gives "abc.kor".
    if (nombre.isEmpty())
        nombre = nodo->text(0) + QStringLiteral(".kor");
    // Folder and name are joined as they are, so CarpetaCapturas has to end in a separator.
    return CarpetaCapturas(*Ajustes()) + nombre;
}

void TPanelTerminales::PintarNodoFichero(QTreeWidgetItem* nodo)
{
    try {
        // The comparisons below are in lower case and contains is case sensitive, so the text must
        // be in lower case, as Actualiza_Ficheros writes it.
        const QString t = nodo->text(0);
        if (!t.contains(QLatin1String("kororva")))
            return;
        // The tests run in order and the first match wins: a name with both "gprs" and "kornova"
        // gets image 6. When none matches, -1 stays and the icon is emptied.
        int imagen = -1;
        if (t.contains(QLatin1String("gprs")))
            imagen = 6;
        else if (t.contains(QLatin1String("kornova")))
            imagen = 8;
        else if (t.contains(QLatin1String("kormini")))
            imagen = 10;
        else if (t.contains(QLatin1String("fichador")))
            imagen = 7;
        nodo->setIcon(0, imagen >= 0 ? QIcon(ImagenArbol(imagen)) : QIcon());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en arbol_ficherosCalcNodeAttributes:\r") + QString::fromUtf8(e.what()));
    }
}

// Brings the tree in line with the folder by rewriting the nodes in place, row i for file i in
// order of name. With five nodes and three files, the first three are rewritten and the last two
// removed; with more files than nodes, the missing nodes are added. Without a connection, or while
// closing, the tree stays as it is.
void TPanelTerminales::Actualiza_Ficheros()
{
    if (!main_->conectado || main_->cerrando)
        return;
    const auto a = Ajustes();
    const QString carpeta = CarpetaCapturas(*a);
    // With captures turned off, no folder set or a folder that cannot be found, the tree is
    // emptied so that it offers no files to process.
    if (a->capturas_off || carpeta.isEmpty() || !QFileInfo(carpeta).isDir()) {
        arbol_ficheros->clear();
        return;
    }
    QTreeWidgetItem* actual = arbol_ficheros->currentItem();
    // Taken before the nodes change, since adding or removing them can move the current item; -1
    // when there was none.
    const int recordado = actual ? arbol_ficheros->indexOfTopLevelItem(actual) : -1;
    // The names as written (ListarFicheros gives them in lower case, in the
    // same order), so that a file is opened by its own name.
    const QStringList ficheros = QDir(carpeta).entryList({QStringLiteral("*.kor")},
                                                         QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (int i = 0; i < ficheros.size(); ++i) {
        const QString texto = QFileInfo(ficheros[i]).completeBaseName().toLower();
        QTreeWidgetItem* n = arbol_ficheros->topLevelItem(i);
        if (n)
            n->setText(0, texto);
        else
            n = new QTreeWidgetItem(arbol_ficheros, QStringList{texto});
        n->setData(0, Qt::UserRole, ficheros[i]);
        PintarNodoFichero(n);
    }
    try {
        // takeTopLevelItem passes ownership to the caller, so the node has to be deleted here.
        while (arbol_ficheros->topLevelItemCount() > ficheros.size())
            delete arbol_ficheros->takeTopLevelItem(arbol_ficheros->topLevelItemCount() - 1);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en elim. de Actualiza_Ficheros:\r") + QString::fromUtf8(e.what()));
    }
    const int n = arbol_ficheros->topLevelItemCount();
    if (n > 0) {
        // While the tree has the focus the operator's row is kept; otherwise the last file is
        // selected. With four files and row 1 remembered, focus gives row 1 and no focus gives row
        // 3; a remembered row 5 also gives row 3, as it no longer exists.
        if (arbol_ficheros->hasFocus() && recordado >= 0 && recordado < n)
            arbol_ficheros->setCurrentItem(arbol_ficheros->topLevelItem(recordado));
        else
            arbol_ficheros->setCurrentItem(arbol_ficheros->topLevelItem(n - 1));
    }
    arbol_ficheros->viewport()->update();
}

// Tells whether e-mail can be used and warns the operator when not. The two processing actions
// ignore the result and go on, while the two forwarding buttons stop on false.
bool TPanelTerminales::AvisoEmail()
{
    if (ConfigEmailOk())
        return true;
    MostrarMensaje(kPtAvisoEmail, 1, 0);
    return false;
}

// Collects full paths from the last node to the first, so the list runs opposite to the tree. A
// file can have gone since the last refresh; it is reported and left out, so five nodes with one
// file missing give four paths and a contados of 4.
QStringList TPanelTerminales::FicherosExistentes(int& contados)
{
    contados = 0;
    QStringList lista;
    for (int i = arbol_ficheros->topLevelItemCount() - 1; i >= 0; --i) {
        const QString ruta = RutaNodo(arbol_ficheros->topLevelItem(i));
        if (QFile::exists(ruta)) {
            lista << ruta;
            ++contados;
        } else {
            AlertaProgramacion(QStringLiteral("Fichero no existe:\r\r") + ruta);
        }
    }
    return lista;
}

void TPanelTerminales::Procesarfichero1Click()
{
    QTreeWidgetItem* n = arbol_ficheros->currentItem();
    if (!n)
        return;
    const QString nodo = n->text(0);
    AvisoEmail();   // the processing goes on without forwards by e-mail
    try {
        // The three flags reach LanzarCaptura as av, au and bu, here all set;
        // BComprobarReenviosClick sets only the last one for its list.
        lanzarCaptura(RutaNodo(n), true, true, true);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en Procesarfichero1Click:\r") + QString::fromUtf8(e.what()));
    }
    // Records the order given by the operator, so it is written even when the launch threw.
    main_->NuevoEventoMain(0, 0, TipoEvento::FicherosYDescargas, QStringLiteral("Ordenado proceso de fichero %1.").arg(nodo));
}

void TPanelTerminales::Procesartodos1Click()
{
    AvisoEmail();
    int contados = 0;
    if (arbol_ficheros->topLevelItemCount() > 0) {
        arbol_ficheros->setEnabled(false);
        try {
            const QStringList lista = FicherosExistentes(contados);
            if (!lista.isEmpty())
                lanzarAutoCaptura(lista);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en Procesartodos1Click:\r") + QString::fromUtf8(e.what()));
        }
        // Outside the try block, so that an exception cannot leave the tree disabled.
        arbol_ficheros->setEnabled(true);
    }
    // Written for an empty tree as well, then with 0 files. contados is filled before the launch,
    // so the number is right even if that throws.
    main_->NuevoEventoMain(0, 0, TipoEvento::FicherosYDescargas,
                           QStringLiteral("Ordenado proceso de ficheros. %1 ficheros analizados.").arg(contados));
}

void TPanelTerminales::Explorar1Click() { abrirCarpeta(CarpetaCapturas(*Ajustes())); }

void TPanelTerminales::BReenvioManualClick()
{
    if (!AvisoEmail())
        return;
    QTreeWidgetItem* n = arbol_ficheros->currentItem();
    // The forwarding window gets the bare file name, unlike the capture launches, which get the
    // full path. Without a current node it opens with an empty list.
    abrirReenvio(n ? QStringList{QFileInfo(RutaNodo(n)).fileName()} : QStringList());
}

void TPanelTerminales::BComprobarReenviosClick()
{
    if (!AvisoEmail() || arbol_ficheros->topLevelItemCount() == 0)
        return;
    // Tree and button stay disabled until the event is written, so the same files cannot be
    // ordered twice by a second click.
    arbol_ficheros->setEnabled(false);
    BComprobarReenvios->setEnabled(false);
    int contados = 0;
    try {
        const QStringList lista = FicherosExistentes(contados);
        if (!lista.isEmpty())
            lanzarCapturaLista(lista, false, false, true);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BComprobarReenviosClick:\r") + QString::fromUtf8(e.what()));
    }
    main_->NuevoEventoMain(0, 0, TipoEvento::FicherosYDescargas,
                           QStringLiteral("Ordenado reenvío de ficheros pendientes. %1 ficheros analizados.").arg(contados));
    arbol_ficheros->setEnabled(true);
    BComprobarReenvios->setEnabled(true);
}

// --- Operator buttons -------------------------------------------------------------

void TPanelTerminales::BForzarClick()
{
    if (!main_->conectado)
        return;
    // Released before the next window opens, so the button is not left looking pressed behind it.
    main_->BForzar->setDown(false);
    abrirNumero();
}

void TPanelTerminales::BSMSClick()
{
    if (!main_->conectado)
        return;
    main_->BSMS->setDown(false);
    try {
        // The check runs right before the flag is read, so that the decision does not rest on an
        // earlier state of the limit. The flag is read atomically, as other threads may use it.
        ComprobarLimiteSMS(main_->DATA());
        if (!limite_sms_alcanzado.load())
            abrirSMS(QString());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BSMSClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TPanelTerminales::BEmailClick()
{
    if (!main_->conectado)
        return;
    // A supervisor copy opens the program's own window even when the e-mail settings are not
    // right; other copies then use the desktop's mail program.
    if (ConfigEmailOk() || modo_supervisor)
        EscribirEmail(QString(), QString(), QString(), QString());
    else
        mailto();
}

void TPanelTerminales::EscribirEmail(const QString& para, const QString& asunto, const QString&, const QString&)
{
    try {
        // An exception while the window opens ends in this method, so its callers need no guard of
        // their own.
        abrirEmail(para, asunto);
    } catch (...) {
    }
}

}  // namespace central
