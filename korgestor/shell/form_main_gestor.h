#pragma once
// KorGestor's main window: the clients of the installation through the
// filter, their services and phones, the client's week and the services
// running now; creation of clients, the branch-office rule before new and
// edited services, the messages of other programs and the link to KorCentral.
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/lectura_arbol.h"
#include "korgestor/shell/lectura_ahora.h"
#include "korgestor/shell/modelo_clientes_gestor.h"

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <exception>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QSplitter;
class QTimer;
class QTreeView;
class TVigiaConexion;

namespace gestor {

class TFormMain : public QMainWindow, public VentanaPrincipalGestor {
    Q_OBJECT
public:
    // Roles of the tree items.
    // RolRama: a client whose services and phones have been read.
    enum Rol { RolNivel = kRolNivel, RolCodigo = kRolCodigo, RolImagen = kRolImagen, RolCliente = kRolCliente, RolTexto = kRolTexto, RolRama = kRolRama };
    // Levels of the clients tree.
    enum Nivel { NivelCliente = 0, NivelServicio = 1, NivelTelefono = 2 };

    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // VentanaPrincipalGestor
    QWidget* Ventana() override { return this; }
    void MensajeRecibido(quint32 mensaje, qint64 wparam, qint64 lparam) override;
    void EstablecerSplash(QWidget* splash) override;
    int PerfilGuardado() const override { return perfil_guardado_; }

    // The program's own ini file (the executable's path with ".ini"); the
    // window's placement and stored values live in its section "main".
    static QString RutaIni;
    // The ini file in use: RutaIni, else the one of the program's name.
    static QString RutaIniPrograma();
    void RestaurarValores();
    void GuardarValores() const;

    bool Brenvia() const;
    QString TipoDatos() const;

    // Operations other windows use.
    //
    // The clients of the filter come into the tree in short stretches while
    // the window's loop turns, so that a long list shows its first rows at
    // once and the window never waits for the rest; a client's services and
    // phones are read when its branch opens (or a service of it is looked
    // for). The current client and service are found again as they arrive.
    // A read that fails part-way leaves the tree marked incomplete and says so.
    // The program's own refreshes (the link coming back, another program's
    // word that the data changed) read on a thread instead: the tree keeps
    // what it shows until the new list comes whole, and is left as it was
    // when that read fails.
    void FiltrarClientes();
    enum class EstadoClientes { Completa, Leyendo, Incompleta };
    EstadoClientes EstadoListaClientes() const { return estado_clientes_; }
    // Reads now what is left of the clients of the filter (for work over all
    // of them); true when the tree holds them all.
    bool CompletarClientes();
    // Whether the program's own read of the tree is under way on its thread.
    bool RefrescandoArbol() const { return lectura_arbol_->Pendiente(); }
    // The services and phones of a client in the tree, read once (a failure
    // is told); false when they could not be read.
    bool CargarRamaCliente(int cliente);
    void CargarDelegaciones();
    void CargarDiasSemana();
    // Asks for the list of the services running now; it is read off the
    // window thread and painted when it comes (PintarServiciosEnCurso). A
    // request made while a read runs is made again once that read ends.
    // `atendida`: the operator asked, so a failure other than a lost link is
    // told; the program's own refreshes only note it.
    void ActualizarServiciosEnCurso(bool atendida = false);
    // Whether a read of that list is running.
    bool LeyendoServiciosEnCurso() const;
    void RefrescarArbol(int cliente, int servicio, const QString& telefono);
    void AvisarRefrescoControl();
    void ForzarProcesoControl();
    void AbrirProgramaControl();

    // Handlers.
    void FormShow();
    void FormActivate();
    void BAhoraClick();
    void Timer1Timer();
    void BNuevoCliClick();
    void BNuevoServClick();
    void BEditarServClick();
    void BExportarClick();
    void BImportarClick();
    void arbol_ahoraDblClick();
    void BuscarCliente(const QString& texto);
    void BInfoClick();
    // Shows the about box with its check box ticked as given; returns the box's check.
    virtual bool MostrarInfo(bool noMostrar);
    // The about box of the first activation without waiting for it to be
    // closed (behind what a request opens); its check box is taken back when
    // it closes.
    void MostrarInfoSinEsperar();

    // Window messages.
    void RestoreRequest();
    void EditServiceRequest(qint64 servicio);
    void FindClientRequest(qint64 cliente);
    void RefreshData();

    // The current records (0 / empty when none).
    int ClienteActual() const;
    int ServicioActual() const;
    QString TelefonoActual() const;
    bool LocalizarCliente(int cliente);
    bool LocalizarServicio(int servicio);
    bool LocalizarTelefono(const QString& tel);
    // Whether the link to the database is lost (the status bar says so).
    bool EnlacePerdido() const { return enlace_perdido_; }
    // The watch over the main connection: alive from the window's creation,
    // so that a loss or a return is told whatever box is open over it.
    TVigiaConexion* VigiaConexion = nullptr;

    QPushButton* BListar;
    QPushButton* BExportar;
    QPushButton* BImportar;
    QPushButton* BInformesBR;
    QPushButton* BInfo;
    QPushButton* BSalir;
    QComboBox* Combo_deleg;
    QComboBox* combo_zona;
    QComboBox* combo_codalt;
    QLabel* Label_codalt;
    QButtonGroup* rg_activos;
    QLineEdit* Edit_buscar;
    QPushButton* BNuevoCli;
    QTreeView* arbol_clientes;
    ModeloClientesGestor* modelo_clientes;
    // Below the tree: how many clients have been read while they come, and
    // in red that the list is incomplete when its read failed.
    QLabel* Label_clientes;
    QPushButton* BNuevoServ;
    QPushButton* BEditarServ;
    QPushButton* BResumenServ;
    QPushButton* BEventosServ;
    QPushButton* BEliminaServ;
    QTreeView* arbol_dias;
    QStandardItemModel* modelo_dias;
    QTreeView* arbol_ahora;
    QStandardItemModel* modelo_ahora;
    QCheckBox* interr_servicio;
    QCheckBox* interr_cliente;
    QPushButton* BAhora;
    QPushButton* BAbrirControl;
    QCheckBox* Check_infoBR;
    QMenu* menu_servicios;
    QWidget* Panel_selecc;
    QWidget* Panel_filtrar;
    QLabel* StatusBar[4];
    QTimer* Timer1;

protected:
    // Entries to the service windows that come with their own parts of the
    // program; each tells KorCentral and refreshes the tree once it saves.
    virtual void CrearServicio();
    virtual void EditarServicio();
    // The service wizard open in this program, as a request from another
    // program sees it; `ventana` is null when none is open.
    struct AsistenteAbierto {
        QWidget* ventana = nullptr;
        int servicio = 0;       // 0: a new service
        int grupo = 0;          // the weekday rows it works on together
        bool visor = false;     // a summary: nothing is edited in it
    };
    AsistenteAbierto AsistenteActual() const;
    // Whether the window is the active one (the control switches and the
    // services search act only then; other programs' requests do not wait
    // for it).
    virtual bool VentanaActiva() const;
    // The branch-office rule before a new (nuevo) or edited service.
    bool ReglaDelegacion(bool nuevo);

    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QModelIndex IndiceActual() const;
    // The client's row in the tree (invalid when the tree lacks it).
    QModelIndex IndiceCliente(int cliente) const;
    // Where the tree is to be left once the client comes in the list.
    struct Objetivo {
        int cliente = 0;
        int servicio = 0;
        QString telefono;
        // Another program's request (/ES=, /FC=): once the client is in the
        // tree the service opens for editing (`editar`); a client the read
        // did not bring is looked for with the filter cleared (`sinFiltro`
        // once that was done) before the operator is told.
        bool pedido = false;
        bool editar = false;
        bool sinFiltro = false;
    };
    // Starts reading the clients of the filter into the tree; the tree is
    // left as it was when the statement itself fails. Inside the program's
    // own refresh the read goes to the thread (EmpezarLecturaEnHilo).
    void EmpezarLecturaClientes(const Objetivo& objetivo);
    FiltroClientes FiltroActual() const;
    // The program's own read on the thread; its answer (RecibirArbol) takes
    // the place of the whole list at once and chooses the record again.
    void EmpezarLecturaEnHilo(const Objetivo& objetivo);
    void RecibirArbol(ResultadoArbol& r);
    // The tree says in red that it lacks clients.
    void MarcarListaIncompleta();
    // One stretch of the read: about kTramoClientesMs of rows; with `hasta`,
    // until that client is in the tree; with `todo`, to the end.
    void LeerTramoClientes(int hasta = 0, bool todo = false);
    void TerminarLecturaClientes(const std::exception_ptr& error);
    // The place or the search that waited for the rows just read.
    void AplicarPendientes(int desdeFila);
    // A request whose client is in the tree, or that the read did not bring.
    void AplicarPedido(const Objetivo& o);
    void PedidoNoListado(Objetivo o);
    bool BuscarEnClientes(const QString& texto, bool enMedio, int desdeFila);
    void SeguirCliente();
    // The client's week as read, and the day shown first (opened when
    // `expandido`); the client's control switch as `activo`.
    void PintarSemana(int cliente, const std::vector<FilaSemana>& filas);
    void MostrarClienteElegido(bool expandido, bool activo);
    void SeguirServicio();
    void CambioSeleccion();
    void CambioFiltro();
    void ConexionPerdida();
    void ConexionRecuperada();
    QIcon Icono(int imagen) const;

    QSplitter* divisor_ = nullptr;   // the clients panel | the services running now
    // The read of the clients list in progress (null when none).
    std::unique_ptr<QSqlQuery> lectura_clientes_;
    QTimer* tramo_clientes_ = nullptr;
    bool refresco_desatendido_ = false;  // the program's own refresh is running
    int filtro_lectura_ = 0;             // the control filter of the read
    QString sql_lectura_;
    // The program's own read on its thread, and what it was asked with: where
    // the tree is to be left, and the record current then (one chosen since
    // wins over the former).
    std::unique_ptr<TLecturaArbol> lectura_arbol_;
    struct PedidoArbol {
        Objetivo objetivo;
        int cliente = 0;
        int servicio = 0;
        QString telefono;
        QString sql;
    } pedido_arbol_;
    EstadoClientes estado_clientes_ = EstadoClientes::Completa;
    Objetivo objetivo_;
    QString busqueda_pendiente_;
    QSet<int> cargando_ramas_;   // branches being read now
    mutable QHash<int, QIcon> iconos_;
    bool activada_ = false;
    bool ahora_ocupado_ = false;          // the list of now is being painted
    bool ahora_leyendo_ = false;          // a read asked for and not painted yet
    bool ahora_pendiente_ = false;        // asked again while a read ran
    bool ahora_pendiente_atendida_ = false;
    std::unique_ptr<TLecturaAhora> lectura_ahora_;
    void PintarServiciosEnCurso(const ResultadoAhora& r);
    bool enlace_perdido_ = false;
    bool siguiendo_ = false;
    QPointer<QWidget> splash_;
    int perfil_guardado_ = 0;
    int deleg_guardada_ = 0;
    void SeguirAhora();
    void PonerTitulo();
    void CargarListaZonas();
    void CargarListaCodAlt();
    void PopupServicios(const QPoint& p);
    // Says why a request from another program opened nothing while the
    // wizard `a` is open: `nombre` names the service to edit, or the client
    // to find when `cliente`; `mismo` when the service asked for is the one
    // a summary shows. One notice at a time.
    void AvisarAsistenteAbierto(const AsistenteAbierto& a, bool mismo, const QString& nombre, bool cliente = false);
    // The same while another modal window (an export, an import, a notice)
    // is open: it comes to the front with the notice over it.
    void AvisarVentanaAbierta(QWidget* modal, const QString& nombre, bool cliente);
    // Brings forward what the notice is about, then shows it, unless one is
    // already on screen.
    void AvisarSobre(const std::function<void()>& alFrente, const QString& texto);
    bool avisando_ = false;   // a notice of an open window is on screen
    // The open wizard, or the window it has open, comes to the front.
    void TraerAsistenteAlFrente(const AsistenteAbierto& a);
    // The window comes to the front, restored when minimised.
    void TraerAlFrente();
    // A requested service as stored; `existe` false when no row has it.
    struct DatosServicio {
        bool existe = false;
        QString nombre;   // its name, else its code
        int grupo = 0;    // its weekday group, else its code
        int cliente = 0;
    };
    DatosServicio LeerServicioPedido(qint64 servicio) const;   // throws ErrorBaseDatos
    // The client's stored name, else its code.
    QString NombreClientePedido(qint64 cliente) const;
    // What an edit or find request does once nothing stands in its way: the
    // service opens for editing, or the client becomes current, as soon as
    // the client is in the tree (the tree goes on reading in stretches, and
    // the window answers meanwhile); when that cannot be, the operator is
    // told why. A client the filter hides is looked for with it cleared.
    void AbrirServicioPedido(int servicio);
    void MostrarClientePedido(int cliente);
};

// Sets the node's text and image (and the image's icon).
void AplicarNodo(QStandardItem* item, const NodoArbol& nodo, const QIcon& icono);

}  // namespace gestor
