#pragma once
// "Asistente de configuración": KorCentral's configuration wizard, sixteen
// pages over the settings store (korcentral/core/ajustes_central.h).
//
// The wizard edits a copy of the settings. What the user types stays in the
// copy, and no thread sees it, until "Aceptar" has passed the checks, the
// administrator has given the password and the row is saved: only then does
// the copy become the program's settings (and the ini values are written).
// "Cancelar" and the close box after it throw the copy away; the next
// showing starts again from the settings in effect. The actions that work on
// the database at once ("Cambiar ID", "Poner a 0", "Vaciar cola de avisos",
// the forwarding rules, the mass-download schedule) and the language choice
// take effect at once, as their buttons say.
#include "korcentral/core/ajustes_central.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace central {

class TFormReglaDesvio;

// The maker's contact address and web site on the start page.
inline const QString kCorreoContactoCentral = QStringLiteral("soporte@korvanel.es");
inline const QString kWebCentral = QStringLiteral("www.korvanel.es");

// What the wizard needs of the main window; unset members do nothing.
struct EntornoConfig {
    std::function<QSqlDatabase()> db;            // the window thread's connection
    std::function<bool()> conectado;
    std::function<void()> actEventos;
    std::function<void()> actColas;
    std::function<void()> actFicheros;
    std::function<void()> situarIndicadores;     // the console's indicator pictures
    std::function<bool()> comprobarConfig;       // the console's settings check (at every close)
    std::function<void()> configNoOk;            // that check failed: clear config_ok
    std::function<bool(int id)> cambiarIdHTTP;   // the reception thread takes a new last id
    std::function<void()> forzarDescargaMasiva;  // the next master-timer tick runs the check
    std::function<void(int tipo, const QString& texto)> evento;   // the window's event writer
    std::function<void(const QString& titulo)> tituloEventos;     // the console's events title: " (Modo normal)"
    std::function<void()> horaSincronizada;      // the PC clock was set from the time server now
};

// ---- logic of the pages, without widgets ----------------------------------

// "GMT -12" … "GMT -1", "GMT 0", "GMT +1" … "GMT +11".
QStringList ZonasHorarias();
// The index of an offset in hours (index - 12 = offset); -1 outside the list.
int IndiceZonaHoraria(int horas);
// The defaults that depend on the computer: the time zone, the sound files
// that exist (relative to `carpetaPrograma`).
void AplicarDefectosEquipo(AjustesCentral& a, const QString& carpetaPrograma);

// The checks of "Aceptar" on a settings copy. `lineas` collects
// "\r -> " + problem; `control` gets the name of the first problem's control.
// A missing maintenance recipient is filled from `movil_alertas` (into `a`).
bool ValidarConfig(AjustesCentral& a, QSqlDatabase db, bool supervisor, bool desarrollo, QString& lineas, QString& control);
// `ConfigEmailOk` of a copy.
bool EmailOk(const AjustesCentral& a);
// `puertos_no` as the field leaves it: ",C" to ", C", trimmed, one trailing
// then one leading comma removed.
QString NormalizarPuertosNo(const QString& texto);
// The range of `alerta_sms_dia` for a daily limit: [max(1, limit/3), limit*0.9].
void RangoAlertaSMS(int limite, int& minimo, int& maximo);
// The SMTP port proposed for an encryption choice when the port is empty.
QString PuertoSmtpPropuesto(const QString& actual, int encriptacion);
QString PuertoPopPropuesto(const QString& actual, int encriptacion);
// The port check of the sending test: empty when it passes, else the text.
QString ComprobarPuertoSmtp(const QString& puerto, int encriptacion);

// One forwarding rule of the list.
struct FilaReenvio {
    int id = 0;
    QString criteria;
    QString recipient;
    int format = 0;
};
// The list's text and icon of a rule ("Datos de \"Teléfono = 5550100\" se
// reenvían a \"…\" (txt)"; icons 6 reader, 13 phone, 7 client, 0 other).
QString TextoReenvio(const FilaReenvio& f, int* icono = nullptr);
// Views: 0 "Todo", 1 "Lectores", 2 "Teléfonos", 3 "Clientes".
bool ReenvioEnVista(const QString& criteria, int vista);
// The first row of the view whose value starts with `texto` (any case); in
// "Todo" the value of any kind. -1 when none.
int BuscarReenvio(const QList<FilaReenvio>& filas, int vista, const QString& texto);

// ---- the wizard ---------------------------------------------------------------

// What the operator reads after a failed test of an e-mail account: the
// reason in Spanish for the texts of the mail library (which go to the
// error log), the program's own reasons as they are.
QString MotivoPruebaCorreo(const QString& tecnico);

class TFormConfig : public QDialog {
    Q_OBJECT
public:
    explicit TFormConfig(EntornoConfig entorno, QWidget* parent = nullptr);
    ~TFormConfig() override;

    // The copy being edited (the controls write into it at once).
    AjustesCentral& Edicion() { return edicion_; }
    // The controls show the copy again.
    void CargarControles();
    // 1 after "Aceptar", 2 after "Cancelar", 0 before any and after a refused check.
    int ModalResult() const { return modalResult_; }
    // Shown by the console ("BConfig").
    void Mostrar();

    // Labels the main window fills.
    void MostrarDescargaMasiva(const QString& ultima, bool programada, const QTime& hora);
    void MostrarSMSEnviados(int n);
    void MostrarIdM2M(int id);
    void MostrarVersionServidor(const QString& version);

    // Navigation.
    void BSiguienteClick();
    void BAnteriorClick();
    void BAceptarClick();
    void BCancelarClick();

    // Handlers reached by tests through the buttons as well.
    void BCambiosIVClick();
    void BuscaCambioHorario();
    void CargarZonasHorarias();
    void BDefectoGSMClick();
    void Check_capturas_offClick();
    void BDescargaMasivaClick();
    void Bprobar_avisosClick(QLineEdit* campo);
    void movil_alertasExit();
    void BMensajesClick();
    void BSonidosClick();
    void limite_sms_diaChange();
    void BResetSMSClick();
    void BDesprotClick();
    void Check_debugClick();
    void Check_descolgarClick();
    void puertos_noExit();
    void Check_onlineClick(QCheckBox* origen);
    void BCambiarIDM2MClick();
    void BVaciarColaClick();
    void BVerColaClick();
    void check_control_coberturaClick();
    void nivel_registro_eventosClick();
    void check_monitorwebClick();
    void Combo_idiomaChange(int indice);
    void BManualClick();
    void tipoemailClick();
    void BProbarEmailClick();
    void smtp_encripChange();
    void BProbarPopClick();
    void Label49Click();
    void pop_encripChange();
    void CargarReenvios();
    void rg_filtro_reenviosClick();
    void Edit_buscarChange();
    void BNuevaReglaClick();
    void BEditarReglaClick();
    void BEliminaReglaClick();
    // The rules of the list now (after the view's filter).
    const QList<FilaReenvio>& FilasReenvio() const { return filasVista_; }
    TFormReglaDesvio* EditorRegla() const { return editorRegla_; }

    QTabWidget* paginas = nullptr;
    QPushButton* BAnterior = nullptr;
    QPushButton* BSiguiente = nullptr;
    QPushButton* BCancelar = nullptr;
    QPushButton* BAceptar = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    // Pages (form_config_paginas.cpp).
    void CrearPaginas();
    QWidget* PaginaInicio();
    QWidget* PaginaHoraria();
    QWidget* PaginaDescargasGSM();
    QWidget* PaginaOpcionesControl();
    QWidget* PaginaAlertas();
    QWidget* PaginaMensajes();
    QWidget* PaginaComunicacion();
    QWidget* PaginaOnline();
    QWidget* PaginaColas();
    QWidget* PaginaMantenimiento();
    QWidget* PaginaEventos();
    QWidget* PaginaEmail();
    QWidget* PaginaReenvios();
    QWidget* PaginaM2M();
    QWidget* PaginaPersonalizacion();
    QWidget* PaginaMonitorizacion();
    QWidget* Pagina(const QString& nombre);

    // Controls bound to a field of the copy.
    QCheckBox* Casilla(QWidget* padre, const QString& nombre, const QString& texto, bool AjustesCentral::*campo);
    QSpinBox* Contador(QWidget* padre, const QString& nombre, int AjustesCentral::*campo, int minimo, int maximo, int paso = 1);
    QLineEdit* Texto(QWidget* padre, const QString& nombre, QString AjustesCentral::*campo);
    QComboBox* Lista(QWidget* padre, const QString& nombre, const QStringList& elementos, int AjustesCentral::*campo);
    QPushButton* Boton(QWidget* padre, const QString& nombre, const QString& texto, const QString& imagen = {});
    QLabel* Etiqueta(QWidget* padre, const QString& nombre, const QString& texto = {});

    bool PasoAceptar();   // the OK path; false keeps the form open
    void SeleccionarControl(const QString& nombre);
    void ActualizarDependientes();
    void EtiquetaPrueba(QLabel* etiqueta, bool ok, const QString& error = {});
    void EtiquetaReglas();
    // The account page as the copy's type says, without looking for Outlook.
    void MostrarTipoCuenta();
    // The rule editor, created at its first use.
    TFormReglaDesvio* Editor();
    // The mass-download labels as the database has them (read only).
    void LeerDescargaMasiva();
    QSqlDatabase DB() const;
    bool Conectado() const;

    EntornoConfig entorno_;
    AjustesCentral edicion_;
    std::vector<std::function<void()>> cargadores_;
    bool cargando_ = false;
    int modalResult_ = 0;
    QList<FilaReenvio> filas_;
    QList<FilaReenvio> filasVista_;
    TFormReglaDesvio* editorRegla_ = nullptr;
    QTableWidget* reenvios_ = nullptr;
};

// The one wizard of the run (null before the console creates it).
TFormConfig* FormConfigCentral();

}  // namespace central
