#pragma once
// The configuration form: created once at start-up, before the login, and
// kept until the program ends; the main window shows it modally. It edits the
// settings store (TAjustesConfig): a change on a control is in the store at
// once. Closing it checks the passwords, writes the per-installation values
// into the database and the per-computer values into the program ini.
#include <QDialog>
#include <QSqlDatabase>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QWidget;
struct TAjustesConfig;

class TFormconfig : public QDialog {
    Q_OBJECT
public:
    explicit TFormconfig(TAjustesConfig& ajustes, QWidget* parent = nullptr);
    ~TFormconfig() override;

    TAjustesConfig& ajustes() { return ajustes_; }

    // Reads the access settings of the database (start-up, before the login).
    bool LeerDatosCAcceso();
    // Shows the form modally on a page (-1 keeps the first page).
    int Mostrar(int pagina = -1);
    // Writes the per-computer values and the form's placement into the program ini.
    void GuardarIni() const;
    // The controls show the store's values again.
    void CargarControles();

    // Called when the GSM folder changes, so the main window recounts the files.
    std::function<void()> alCambiarCarpetaGSM;
    // Saves of later parts of the program, run first when the form closes
    // (the remote-server settings).
    std::function<void()> grabarDatosM2M;

    // Controls other parts reach by name.
    QTabWidget* paginas = nullptr;
    QPushButton* boton_ok = nullptr;
    QComboBox* puertoscom = nullptr;
    QComboBox* ComboIdioma = nullptr;
    QComboBox* combo_municipio = nullptr;
    QLabel* logo = nullptr;
    QCheckBox* check_acceso = nullptr;
    QCheckBox* check_ver_pass = nullptr;
    QLineEdit* pass_admin = nullptr;
    QLineEdit* pass_oper = nullptr;
    QLineEdit* pass_cap = nullptr;
    QGroupBox* opciones_op = nullptr;
    QGroupBox* opciones_cap = nullptr;
    QPlainTextEdit* sistema = nullptr;

    void combo_municipioClick();
    // Fills the system report again (and its file).
    void RefrescarInformeSistema() { RefrescarSistema(); }
    // Lists the cities again (after the table check).
    void RefrescarMunicipios() { LlenarMunicipios(); }

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    void FormClose();
    void ActualizarHabilitados();
    void MostrarLogo();
    void LlenarMunicipios();
    void LlenarPuertos();
    void RefrescarSistema();
    void check_accesoClick();
    void check_ver_passClick();
    void ComboIdiomaChange(int indice);
    void BDefectoGSMClick();
    void BBuscaDirGSMClick();
    void BBuscarLogoClick();

    QWidget* PaginaCaptura();
    QWidget* PaginaDatos();
    QWidget* PaginaPersonalizacion();
    QWidget* PaginaAnalisis();
    QWidget* PaginaAsistentes();
    QWidget* PaginaContratos();
    QWidget* PaginaAcceso();
    QWidget* PaginaActualizaciones();
    QWidget* PaginaSistema();

    // Controls bound to a value of the store by name or by field.
    QCheckBox* Casilla(const QString& nombre, const QString& texto);
    QSpinBox* Contador(const QString& nombre, int TAjustesConfig::*campo, int minimo, int maximo);
    QLineEdit* Texto(const QString& nombre, QString TAjustesConfig::*campo);
    QLabel* Etiqueta(const QString& nombre, QString TAjustesConfig::*campo);
    QTimeEdit* Hora(const QString& nombre, QTime TAjustesConfig::*campo, const QString& formato);
    QDateEdit* Fecha(const QString& nombre, QDate TAjustesConfig::*campo);
    QPushButton* Boton(const QString& nombre, const QString& texto, bool disponible);

    TAjustesConfig& ajustes_;
    std::vector<std::function<void()>> cargadores_;
    bool cargando_ = false;
    bool idiomasLlenos_ = false;
    int indiceAcceso_ = 0;
    QWidget* Panel_traslados = nullptr;
    QLineEdit* DirectorioGSM = nullptr;
};

// The one configuration form of the run (null until it is built).
extern TFormconfig* Formconfig;

// The settings of the start read ahead, on a thread of its own with its own
// connection `db` to the database: the store as PrepararConfiguracion fills
// it, the access settings (LeerDatosCAccesoConfig), the installation serial
// (TomarNumeroSerieAdelantado), the remote-server values
// (LeerDatosM2MKorMant) and the version check's TLS flag (VersionesConSSL).
// Nothing shared is
// touched there; PrepararConfiguracion and LeerDatosCAccesoConfig then take
// them instead of reading (once), and read on the main connection whatever
// could not be read ahead, telling its failure as ever. The caller hands
// them over whole before those steps run.
void LeerAjustesArranque(QSqlDatabase db);
// The installation serial LeerAjustesArranque read, taken once (false when it
// was not read there: the caller reads it itself).
bool TomarNumeroSerieAdelantado(QString& nserie);
// Keeps the day of the last update check in the program ini at once: a run
// that ends without closing its window (or fails) does not check again.
void GuardarFechaActualizaciones();
// Start-up: fills the settings store (defaults, database values when the main
// connection is open, the program ini) and leaves the form to be built over
// it the first time it is asked for (FormularioConfig), with `parent` and
// then `alCrear` run on it: the start does not wait for its pages.
void PrepararConfiguracion(QWidget* parent, std::function<void(TFormconfig&)> alCrear = {});
// The configuration form, built on the first call after
// PrepararConfiguracion; null before it.
TFormconfig* FormularioConfig();
// PrepararConfiguracion, and the form built at once.
TFormconfig* CrearFormularioConfig(QWidget* parent);
// The access settings of the database into the store (and into the form's
// controls once it is built); false when they cannot be read.
bool LeerDatosCAccesoConfig();
// The per-computer values into the program ini, with the form's placement:
// the last one shown, or the one it opens at while it was never built.
void GuardarIniConfig();
