#pragma once
// "Operarios": KorMant's editor of the guards (the `workers` table). The list
// (filtered and sorted in code, never by spliced filter text) beside the
// guard's card; the assignment, fingerprint, shift and contracted-service
// tabs and the shift assistant live in pestanas_operario.
#include <QByteArray>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TPestanasOperario;

// One row of `workers` as the window holds it in memory.
struct FilaOperario {
    int code = 0;
    QString name, vat, address, zip, city, state, country, tel1, tel2, email, comments;
    QVariant citycode, zone, defservice, whcost, jhcost, altcode, disdate, created;
    bool disabled = false;
    bool journeypres = false;
    bool turns = false;
    bool nightcut = false;
    QByteArray photo;
};

class TFormOperarios : public QDialog {
    Q_OBJECT
public:
    explicit TFormOperarios(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormOperarios() override;

    enum class EstadoRegistro { Consulta, Edicion, Insercion };

    // The window that is open now, if any: only one exists at a time.
    static TFormOperarios* Activa();

    // Top-level pages: "Fichas de los operarios", "Asistente para asignar turnos".
    QTabWidget* Paginas = nullptr;
    // Card tabs: "Ficha", "Asignación de lectores / puntos", "Asignación de
    // huellas", "Turnos y alarmas", "Servicios asignados".
    QTabWidget* paginas_ficha = nullptr;
    QTreeWidget* arbol_operarios = nullptr;
    QComboBox* ComboIndices = nullptr;       // "Ordenado por"
    QLineEdit* Edit_buscar = nullptr;        // "Buscar nombre"
    QToolButton* BBuscar = nullptr;
    QCheckBox* check_bajas = nullptr;        // "Ver operarios de baja"
    QComboBox* filtro_codigo = nullptr;      // "(Todos)" + the alternative codes in use
    QLabel* label_filtro = nullptr;          // "Filtrar <código alt.>"
    QLabel* icono_asig = nullptr;
    QLabel* label_asig = nullptr;            // the point or reader carried today
    QPushButton* BNuevo = nullptr;
    QPushButton* BGrabar = nullptr;          // "Confirmar"
    QPushButton* BInformes = nullptr;
    QPushButton* BEliminar = nullptr;
    QPushButton* BImportar = nullptr;
    QPushButton* BSalir = nullptr;

    // Card.
    QLineEdit* e_code = nullptr;             // read only
    QLineEdit* e_name = nullptr;
    QLineEdit* e_vat = nullptr;              // "DNI-NIF"
    QLineEdit* e_address = nullptr;
    QLineEdit* e_zip = nullptr;
    QComboBox* c_citycode = nullptr;         // data = cities.code
    QComboBox* c_state = nullptr;            // province name
    QComboBox* c_country = nullptr;          // region name
    QLineEdit* e_tel1 = nullptr;
    QLineEdit* e_tel2 = nullptr;
    QLineEdit* e_email = nullptr;
    QComboBox* c_zone = nullptr;             // data = zones.code
    QComboBox* c_defservice = nullptr;       // data = services.code
    QLineEdit* e_whcost = nullptr;           // "Coste pres."
    QLineEdit* e_jhcost = nullptr;           // "Coste traslado"
    QComboBox* c_altcode = nullptr;          // editable; empty is stored as NULL
    QLabel* l_altcode = nullptr;
    QCheckBox* c_disabled = nullptr;         // "Operario de baja"
    QCheckBox* c_journeypres = nullptr;
    QCheckBox* c_turns = nullptr;            // tab "Turnos y alarmas"
    QCheckBox* c_nightcut = nullptr;
    QPlainTextEdit* m_comments = nullptr;
    QLabel* l_foto = nullptr;                // 100 x 125
    QPushButton* BMapa = nullptr;            // "ver en mapa ..."
    QPushButton* BFoto = nullptr;            // "Buscar foto"
    QPushButton* BZonas = nullptr;
    QPushButton* BCalendario = nullptr;      // "Calendario operario"
    QPushButton* BCalendariosGen = nullptr;  // "Calendarios generales"
    QToolButton* BInfoCodigo = nullptr;
    QToolButton* BInfoServicio = nullptr;
    // The assignment, fingerprint, shift and contracted-service tabs and the
    // shift assistant page.
    TPestanasOperario* pestanas = nullptr;

    // The orders of the list ("Código", "Nombre", the alternative code, "Zona", "Fecha").
    void CargarIndices();
    // Applies "Ver operarios de baja" and the alternative-code filter to the
    // list, keeping the current guard when it stays visible.
    void FiltrarOperarios();
    // Re-reads the table and redraws the list.
    void CargarOperarios();
    // Moves the list to a guard; false when it is not listed.
    bool MoverAOperario(int codigo);
    int OperarioActual() const;              // 0 for none or a new one
    bool OperarioListado(int codigo) const;
    QList<int> OperariosListados() const;    // in list order
    const FilaOperario* FilaActual() const;
    EstadoRegistro Estado() const { return estado_; }
    bool AntesBaja() const { return antes_baja_; }
    // The card's photo as it would be stored now (JPEG, empty for none).
    QByteArray FotoActual() const { return foto_; }

    void BNuevoClick();
    // "Confirmar": true when nothing was pending or the guard was stored.
    bool Grabar();
    void BEliminarClick();
    void BBuscarClick();
    void Edit_buscarChange();
    void BFotoClick();
    void BMapaClick();
    void BCalendarioClick();
    void BCalendariosGenClick();
    void BZonasClick();
    void ComentariosDobleClick();
    // Drops the pending edits of the card.
    void CancelarEdicion();
    // Refreshes the point / reader indicator for the current guard.
    void MostrarAsignacionActual();

    // The web map search of an address, as the card opens it.
    static QString DireccionMapa(const QString& direccion, const QString& cp, const QString& poblacion);
    // A photo file as stored: JPEG fitted into the 100 x 125 frame; empty
    // when the file is not a picture.
    static QByteArray FotoDesdeFichero(const QString& fichero);

    QString TituloCodigoAlt() const { return tituloAlt_; }

    // Set by AbrirFichaOperario: the state of "Ver operarios de baja" that is
    // stored on close, whatever the call ticked meanwhile.
    std::optional<bool> bajasAlGuardar;

protected:
    void showEvent(QShowEvent* evento) override;
    void done(int r) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void crearControles();
    QWidget* crearFicha();
    void cargarReferencias();
    void cargarCodigosAlt();
    void rellenarLista();
    void alCambiarOperario();
    void mostrarFicha(const FilaOperario* f);
    void mostrarFoto();
    void marcarEdicion();
    bool grabarRegistro(int& codigo);
    void ciudadChange();
    void paginasFichaChange(int nueva);
    void paginasChange(int nueva);
    void ActualizarTitulo();
    void guardarOpciones();
    bool puedeSalirDeEdicion();

    QSqlDatabase db_;
    std::vector<FilaOperario> filas_;        // the whole table, as last read
    bool leidos_ = false;                    // that read succeeded
    EstadoRegistro estado_ = EstadoRegistro::Consulta;
    int actual_ = 0;
    bool antes_baja_ = false;
    bool sinCambioRegistro_ = false;         // record-change handling switched off
    bool cargandoFicha_ = false;
    bool mostrado_ = false;
    bool filtrado_ = false;
    int paginaFicha_ = 0;
    int ordenAnterior_ = 0;
    QByteArray foto_;
    QString tituloAlt_;
};

// Opens the guards window modally positioned on a guard. The first variant
// does nothing for a code of 0 or less; the second opens the window in any
// case and positions it only for a code above 0.
enum class VarianteFichaOperario { SoloConOperario, AbrirSiempre };
void AbrirFichaOperario(int codigo, VarianteFichaOperario variante = VarianteFichaOperario::SoloConOperario,
                        QWidget* owner = nullptr);

// The side bar's "Operarios" (and the start-up wizard's "Definir Operarios").
void AbrirVentanaOperarios(QWidget* owner);
