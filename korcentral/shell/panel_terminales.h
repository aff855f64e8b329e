#pragma once
// The right-hand panel of the main window: the GSM terminals tree with their
// start, stop and release (and the permission to close the program, which
// waits for them), the tree of the capture files waiting in the GSM capture
// folder with its popup menu, the forward buttons, and the tool-bar buttons
// that open the operator's GSM dialogs. Window thread only.
//
// The console knows a terminal only through TerminalConsola, so that it
// drives the real GSM terminals in the program and simple stand-ins in
// tests; ports and terminals come from two replaceable factories.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace central {

class TFormMain;
class TModem;

// What the console uses of one GSM terminal.
class TerminalConsola {
public:
    virtual ~TerminalConsola() = default;
    virtual int EstadoModem() const = 0;
    virtual bool Parando() const = 0;
    virtual int pin() const = 0;
    virtual void ArrancarModem() = 0;
    virtual void PararModem() = 0;
    virtual void SolicitarPinPuk() = 0;
    // Opens the detail window on this terminal.
    virtual void MostrarDetalle() = 0;
    // The real terminal, when there is one.
    virtual TModem* Modem() { return nullptr; }
};

// The texts of the close question (supervisors do not capture nor control).
QString PreguntaCierrePrograma(bool supervisor);

// Where every panel takes its ports and its terminals unless it is given its
// own: the computer's serial ports (ListarPuertosDisponibles) and the real GSM
// terminals. A program that must never touch a real port (a test binary, a
// demonstration) points them at stand-ins before any window exists; a null
// function gives back the computer's. Read at each connection, not kept.
using FuentePuertosPanel = std::function<QStringList()>;
using FabricaTerminalesPanel = std::function<std::unique_ptr<TerminalConsola>(int indice, const QString& puerto)>;
void EstablecerFuentePuertosPanel(FuentePuertosPanel fuente);
void EstablecerFabricaTerminalesPanel(FabricaTerminalesPanel fabrica);

class TPanelTerminales : public QObject {
    Q_OBJECT
public:
    explicit TPanelTerminales(TFormMain* main);
    ~TPanelTerminales() override;

    QLabel* titulo_modems = nullptr;
    QTreeWidget* arbol_modems = nullptr;
    QLabel* titulo_ficheros = nullptr;
    QTreeWidget* arbol_ficheros = nullptr;
    QMenu* menu_ficheros = nullptr;
    QAction* Procesarfichero1 = nullptr;
    QAction* Procesartodos1 = nullptr;
    QAction* m_reenviar = nullptr;
    QAction* m_autocapturar = nullptr;
    QAction* Explorar1 = nullptr;
    QPushButton* BReenvioManual = nullptr;
    QPushButton* BComprobarReenvios = nullptr;

    // The terminal array: index = position of the port among the available
    // ones; a freed terminal leaves its slot empty.
    std::vector<std::unique_ptr<TerminalConsola>> modems;
    bool HayTerminales() const { return !modems.empty(); }

    void ConectarModems();
    void PararModems();
    void DesconectarModems();
    bool PermisoCierreModems();
    // Rebuilds the captures tree (the master timer calls it when its flag
    // is up).
    void Actualiza_Ficheros();
    void EscribirEmail(const QString& para, const QString& asunto, const QString& mensaje, const QString& fichero);
    // The maintenance alert's SMS at once (any thread): false when no GSM
    // terminal exists and nothing waits in the window (the caller queues
    // `textoCola`, when not empty). Otherwise the window thread takes the
    // SMS in turn, one at a time in the order they came: one with a
    // `textoCola` goes behind what waits for the same phone (in the window
    // or in the queue); else `texto` is offered to the terminals in index
    // order and the first free one sends it; with none free `textoCola` is
    // queued, or kept by the window while it cannot be (nothing when it is
    // empty: the terminals' own alert).
    bool SMSInmediato(const QString& tel, const QString& texto, const QString& textoCola);

    void arbol_modemsDblClick(QTreeWidgetItem* nodo);
    void Procesarfichero1Click();
    void Procesartodos1Click();
    void Explorar1Click();
    void BReenvioManualClick();
    void BComprobarReenviosClick();
    void BForzarClick();
    void BSMSClick();
    void BEmailClick();

    // The selected capture (node text: lower case, no extension), empty
    // without one; and the file on disk behind a node (its name as written).
    QString FicheroSeleccionado() const;
    QString RutaNodo(QTreeWidgetItem* nodo) const;

    // Factories and outlets; each defaults to the program's own.
    std::function<QStringList()> puertos;   // ListarPuertosDisponibles
    std::function<std::unique_ptr<TerminalConsola>(int indice, const QString& puerto)> crearTerminal;
    std::function<void(const QString& fichero, bool avisar, bool autocapturar, bool buscar)> lanzarCaptura;
    std::function<void(const QStringList& ficheros)> lanzarAutoCaptura;
    std::function<void(const QStringList& ficheros, bool avisar, bool autocapturar, bool buscar)> lanzarCapturaLista;
    std::function<void(const QString& carpeta)> abrirCarpeta;
    std::function<void(const QString& telefono)> abrirSMS;
    std::function<void(const QString& para, const QString& asunto)> abrirEmail;
    std::function<void()> abrirNumero;
    std::function<void(const QStringList& ficheros)> abrirReenvio;
    std::function<void()> mailto;

private:
    struct SMSMantenimiento {
        QString tel;
        QString texto;
        QString textoCola;
    };
    // Takes the next maintenance SMS while none is being offered.
    void AtenderSMS();
    // Offers the SMS to the terminals from `indice` on.
    void OfrecerSMSDesde(int indice, const SMSMantenimiento& sms);
    // A terminal freed while it held the offer: the offer goes on.
    void RevisarSMSOfrecido();
    void ContarTerminales();
    void PintarNodoFichero(QTreeWidgetItem* nodo);
    QStringList FicherosExistentes(int& contados);
    void TerminalCambiado(int indice, const QString& texto, int icono);
    bool AvisoEmail();

    TFormMain* main_;
    bool detalleAbierto_ = false;
    // Real terminals in the array (read by any thread).
    std::atomic<int> terminalesReales_{0};
    // Maintenance SMS waiting for their turn, and the one offered now: the
    // terminal that has it, its index and the number of the offer (an answer
    // of an offer given up is ignored).
    std::deque<SMSMantenimiento> smsMant_;
    bool ofreciendo_ = false;
    bool preguntandoCola_ = false;   // whether others wait for the phone is being asked
    SMSMantenimiento ofrecido_;
    int indiceOfrecido_ = -1;
    QPointer<TModem> terminalOfrecido_;
    quint64 numeroOferta_ = 0;
};

}  // namespace central
