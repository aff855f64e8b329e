#pragma once
// "Clientes": KorMant's only editor of the clients table. The list (filtered
// and sorted by the database, every chosen value bound, and read by its key a
// window of rows at a time around what it shows) beside the client card; the
// assignments page is supplied by whoever registers it; the contracts page
// and the two contract assistants live in asistentes_contratos.
#include <QDialog>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;
class TConsultaEnHilo;
class TListaPorClave;
struct DefinicionLista;
class TAsistenteClonacion;
class TAsistenteRenovacion;
class TFormClientes;
class TPaginaContratosCliente;
class TPestanasCliente;

// The page "Asignación de puntos / lectores" of the card, built by the
// assignments module for one window. While none is registered the page
// shows that it is not available yet.
using TFabricaPaginaAsignaciones = std::function<QWidget*(TFormClientes*)>;
void RegistrarPaginaAsignacionesClientes(TFabricaPaginaAsignaciones fabrica);

// One row of `clients` as the window holds it in memory.
struct FilaCliente {
    int code = 0;
    QString name, vat, address, zip, city, state, country, tel1, tel2, fax, email, www;
    QVariant citycode, zone, altcode, brcode, created, disdate;
    bool disabled = false;
    bool hascontr = false;
    // What the card's tabs show of the row: the remarks and the two control options.
    QString comments;
    bool nopres = false;
    bool journeypres = false;
};

class TFormClientes : public QDialog {
    Q_OBJECT
public:
    explicit TFormClientes(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormClientes() override;

    enum class EstadoRegistro { Consulta, Edicion, Insercion };

    // Outer pages: the client cards, the renewal assistant, the cloning assistant.
    QTabWidget* paginas = nullptr;
    // Card pages: "Ficha del cliente", "Asignación de puntos / lectores", "Contratos".
    QTabWidget* paginas_ficha = nullptr;
    QTabWidget* pestanas_ficha = nullptr;   // "Observaciones", "Contactos", "Opciones de control", "Documentos"
    QTreeView* lista = nullptr;             // one row per client, the rows around those shown
    QLabel* label_incompleta = nullptr;     // shown when the list could not be read whole
    QLineEdit* Edit_buscar = nullptr;       // "Buscar nombre"
    QComboBox* ComboIndices = nullptr;      // "Ordenado por"
    QComboBox* filtro_zona = nullptr;       // "(Todas)" + zones, data = zone code
    QComboBox* filtro_codigo = nullptr;     // "(Todos)" + alternative codes
    QCheckBox* check_bajas = nullptr;       // "Ver clientes de baja"
    QCheckBox* Check_contratos = nullptr;   // "Solo clientes con contratos"
    QPushButton* BNuevo = nullptr;
    QPushButton* BGrabar = nullptr;         // "Confirmar"
    QPushButton* BEliminar = nullptr;
    QPushButton* BInformes = nullptr;
    QPushButton* BBuscar = nullptr;
    QPushButton* BZonas = nullptr;
    QPushButton* BSalir = nullptr;

    // Card fields.
    QLineEdit* e_code = nullptr;            // read only
    QLineEdit* e_name = nullptr;
    QLineEdit* e_vat = nullptr;             // "CIF-NIF", upper case
    QLineEdit* e_address = nullptr;
    QLineEdit* e_zip = nullptr;
    QComboBox* c_citycode = nullptr;        // municipality, data = cities.code
    QComboBox* c_state = nullptr;           // province name
    QComboBox* c_country = nullptr;         // "Com. autón.", region name
    QComboBox* c_zone = nullptr;            // data = zones.code; Delete empties it
    QLineEdit* e_tel1 = nullptr;
    QLineEdit* e_tel2 = nullptr;
    QLineEdit* e_fax = nullptr;
    QLineEdit* e_email = nullptr;
    QLineEdit* e_www = nullptr;
    QComboBox* c_altcode = nullptr;         // editable; empty is stored as NULL
    QLineEdit* e_brcode = nullptr;          // "Deleg.", read only
    QCheckBox* c_disabled = nullptr;        // "De baja"
    QLabel* l_altcode = nullptr;

    // The contract pages: the card's "Contratos" tab and the two assistants.
    TPaginaContratosCliente* paginaContratos = nullptr;
    TAsistenteRenovacion* asistenteRenovacion = nullptr;
    TAsistenteClonacion* asistenteClonacion = nullptr;
    // The card's tabs and links (remarks, contacts, control options, documents).
    TPestanasCliente* pestanasCliente = nullptr;

    // Opens the clients (and the reference lists) and filters the list, as
    // showing the window does on the loop's turn after it shows; the failure
    // goes to the error alert. The municipalities, provinces, regions and
    // alternative codes come from threads of their own (ListasPendientes).
    void AbrirClientes();
    // The list has been read (by AbrirClientes, or by the window shown).
    bool ListaLeida() const { return abierto_; }
    // The municipalities, provinces, regions and alternative codes asked
    // and not come yet. Meanwhile each box of a place holds the value of the
    // client shown.
    bool ListasPendientes() const { return lugaresPendientes_ || codigosPendientes_; }
    // Runs the options of the list (see the .cpp); false when a pending edit
    // could not be saved first.
    bool FiltrarClientes();
    // Moves the list to a client, reading the rows around it; false when it
    // is not listed.
    bool MoverACliente(int codigo);
    // The list's first and last clients (Home and End, with or without Ctrl).
    void IrAlPrincipio();
    void IrAlFinal();
    int ClienteActual() const;              // the list's current client; 0 for none or a new one
    // The client whose card is shown (0 for none or a new one). While keys
    // move the list quickly the card waits until the list stays still for a
    // moment, so it may be a row behind ClienteActual(); what the card edits,
    // saves or deletes is always the client it shows.
    int ClienteFicha() const;
    // The card waits for the list to stay still.
    bool FichaPendiente() const;
    // Whether the list's options let the client in (the database is asked).
    bool ClienteListado(int codigo) const;
    QList<int> ClientesListados() const;    // in list order (asks the database for all of them)
    // Whether the list's read failed part-way (the window says so).
    bool ListaIncompleta() const;
    const FilaCliente* FilaActual() const;  // the row of the client whose card is shown
    EstadoRegistro Estado() const { return estado_; }
    bool AntesBaja() const { return antes_baja_; }

    void BNuevoClick();
    // "Confirmar": true when nothing was pending or the client was stored.
    bool Grabar();
    void BEliminarClick();
    void BBuscarClick();
    // Moves to the first client whose name begins with (else contains) the
    // text of "Buscar nombre", asking the database now. Typing asks it on a
    // thread of its own once the operator pauses.
    void Edit_buscarChange();
    // A search typed and not answered yet (its client's card not read yet).
    bool BusquedaPendiente() const;
    // Drops the pending edits of the card.
    void CancelarEdicion();
    // An edit of the card made outside its own fields (remarks, options).
    void MarcarEdicion();

    // While the window is positioned by AbrirFichaCliente the two list boxes
    // may be changed for the visit: the options stored on closing are these.
    void FijarOpcionesGuardadas(bool verBajas, bool soloContratos);
    // A window not read yet, opened from elsewhere, opens on this client
    // (none for 0) once it shows: the list's boxes let it in for the visit
    // (those who are disabled, then those without contracts), and when even
    // so it is not listed the window says "No se encuentra el Cliente". The
    // lists passed on the way are not the user's: no warning that the
    // options hide every client.
    void AbrirEnCliente(int codigo);

    // Off while the window is positioned on the client it was opened on: the
    // lists it passes through on the way are not the user's.
    bool avisarOcultos = true;

    // What the options of the alternative code are called ("Código alt." by default).
    QString TituloCodigoAlt() const { return tituloAlt_; }

signals:
    // The current client changed (0: none, or a new one not yet stored).
    void clienteCambiado(int codigo);

protected:
    void showEvent(QShowEvent* evento) override;
    void done(int r) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void crearControles();
    void cargarZonas();
    void pedirLugares();
    void ponerLugares(const QList<QVariantList>& filas);
    void ponerLugarFicha(QComboBox* c, const QVariant& valor, const QString& texto);
    void abrirAlMostrar();
    void cargarClientes();
    void rellenarLista();
    void cargarFicha();
    void condicionesLista(QStringList& condiciones, QVariantList& valores) const;
    bool clienteEnOpciones(int codigo) const;
    QString ordenLista() const;
    DefinicionLista definicionLista() const;
    QStringList sentenciasBusqueda(const QString& texto, QVariantList& valores) const;
    void programarBusqueda();
    void bordesLista();
    void recortarLista();
    void actualizarContratosLuego();
    void pedirCodigosAlternativos();
    void ponerCodigosAlternativos(const QStringList& codigos);
    int filaDeCliente(int codigo);
    int codigoEnFila(int fila) const;
    void alCambiarCliente();
    void leerFicha();
    void mostrarFicha(const FilaCliente* f);
    void marcarEdicion();
    // Whether the card may be edited: a new client, none, or a client whose
    // row was read whole. A card whose read failed shows nothing of its
    // client, and saving it would write that over the client's real row.
    bool fichaEditable() const;
    void ajustarFichaEditable();
    bool comprobarDuplicados();
    bool grabarRegistro(int& codigo);
    bool puedeSalirDeEdicion();
    void guardarOpciones();
    void paginasFichaChange(int nueva);
    void paginasChange(int nueva);
    void ponerTitulo(bool cambioPagina);

    QSqlDatabase db_;
    TListaPorClave* modelo_ = nullptr;      // the rows around those shown
    quint64 generacionLista_ = 0;           // the list's statement, counted each time it is set
    TConsultaEnHilo* busqueda_ = nullptr;   // the name typed, asked on its own thread
    TConsultaEnHilo* contratos_ = nullptr;  // the contract flags, brought in step there
    TConsultaEnHilo* codigos_ = nullptr;    // the alternative codes in use, read there
    TConsultaEnHilo* lugares_ = nullptr;    // the municipalities, provinces and regions, read there
    bool lugaresPendientes_ = false;
    bool codigosPendientes_ = false;
    bool lugaresLeidos_ = false;            // the boxes hold the lists, not only the card's values
    bool codigosLeidos_ = false;            // the card's code list holds the codes in use
    QTimer* pausaBusqueda_ = nullptr;       // the pause in typing before it is asked
    QTimer* pausaFicha_ = nullptr;          // keys moving the list: the card once it stays still
    QElapsedTimer fichaLeida_;              // since the card was last read
    bool teclaEnCurso_ = false;             // a key on the list is being handled
    bool fichaLuego_ = false;               // the list moves for a search's answer
    bool fichaDeBusqueda_ = false;          // the card waiting is a search's answer
    bool recorteProgramado_ = false;
    FilaCliente ficha_;                     // the current client's row, as last read
    QWidget* hojaFicha_ = nullptr;          // the page "Ficha del cliente": its fields and tabs
    bool hayFicha_ = false;
    EstadoRegistro estado_ = EstadoRegistro::Consulta;
    int actual_ = 0;                        // the list's current client
    int clienteFicha_ = 0;                  // the client whose card is shown
    bool antes_baja_ = false;
    bool sinCambioRegistro_ = false;        // record-change handling switched off
    bool cargandoFicha_ = false;
    bool aperturaPendiente_ = false;        // shown, its list to be read on the loop's next turn
    bool visita_ = false;                   // opened from elsewhere (AbrirEnCliente)
    int clientePedido_ = 0;                 // the client to open on once shown
    int paginaFicha_ = 0;
    int paginaExterna_ = 0;
    QString tituloAlt_;
    bool abierto_ = false;
    bool fijadas_ = false;
    bool bajasGuardadas_ = true;
    bool contratosGuardados_ = false;
};

// Opens the clients window modally positioned on a client. With a code of 0
// or less the first variant does nothing; the second opens it unpositioned.
enum class VarianteFichaCliente { SoloConCliente, AbrirSiempre };
void AbrirFichaCliente(int codigo, VarianteFichaCliente variante = VarianteFichaCliente::SoloConCliente,
                       QWidget* owner = nullptr);

// hascontr kept in step with the contracts table.
void ActualizarClientesConContrato(QSqlDatabase db);

// The side bar's "Clientes" (and the start-up wizard's "Definir Clientes").
void AbrirVentanaClientes(QWidget* owner);
