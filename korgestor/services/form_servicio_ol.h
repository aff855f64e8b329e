#pragma once
// The Oltamar service wizard: a presence service of a client on weekdays or
// on one date, with its alert recipients, contact phones (the client card's
// too), limit hour, expected duration and the identification of its
// workers. It holds the definition in memory and writes nothing: the main
// window's savers read it after an OK result.
#include "korgestor/services/definicion_servicio.h"
#include "korgestor/services/form_tel.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;

namespace gestor {

// One identification row: the key (a contact phone, a terminal, or a letter
// for M2M beacons) and the worker assigned to it.
struct OperarioAsistente {
    QString tel;
    QString term;
    int op = 0;          // 0: no worker assigned
    QString name;        // looked up from op
    QTime lh;            // limit hour
    QTime elap;          // expected presence, as a time of day
};

class TFormServicioOL : public QDialog, public OrigenTelefonos {
    Q_OBJECT
public:
    enum Pagina { PagNombreDias = 0, PagHorario, PagTelefonos, PagPresencia, PagResumen };

    explicit TFormServicioOL(QWidget* propietario = nullptr);
    ~TFormServicioOL() override;

    // Set by the caller before showing, read after an OK result.
    int cliente = 0;
    int servicio = 0;
    int grupo = 0;
    qint16 dias = 0;
    bool grupodias = false;
    qint16 dias_antes = 0;
    bool noche = false;

    // In-memory lists, refilled each time the wizard is shown.
    QList<TelefonoDefinicion> tTelefonos;
    QList<PuntoDefinicion> tPuntos;
    QList<DiaDefinicion> tDias;
    QList<OperarioAsistente> tOperarios;
    int tagOperarios = 0;             // 1: every assigned worker must come

    // Hooks the program sets: printing of the summary (heading, lines), the
    // service calendar editor, and the administrator check before finishing.
    std::function<void(const QString&, const QStringList&)> Imprimir;
    std::function<void(TFormServicioOL&)> AbrirCalendario;
    // Called each time the wizard has loaded the service's lists on showing:
    // an edit takes what the wizard showed as the base of its save.
    std::function<void()> AlCargar;
    std::function<bool()> ComprobarAdministrador;
    // The save of the caller, run on "Finalizar"/"Guardar" once the wizard's
    // checks pass: the wizard closes only when it answers true, and stays
    // open with the operator's edit when the save did not go through.
    std::function<bool()> AlGuardar;

    // The wizard's last-used values on this computer (section "asistenteol"
    // of the program's ini): placement and the inheritance box. Once read
    // from `rutaIni`, they are written back there when the wizard closes.
    void RestaurarAjustes(const QString& rutaIni);
    void done(int resultado) override;

    // Page 0.
    QLabel* Label19;
    QLabel* label_cliente;
    QLineEdit* nombre;
    QRadioButton* opcion_dias;
    QRadioButton* opcion_fecha;
    QCheckBox* Check_dia[7];          // Check_1 … Check_7
    QPushButton* BSelTodos;
    QPushButton* BSelNinguno;
    QDateEdit* fecha;
    QPushButton* BCalendario;
    QCheckBox* check_calend_cliente;
    // Page 1.
    QDateTimeEdit* hora_ini;
    QDateTimeEdit* hora_fin;
    QTreeWidget* arbol_alertas;
    QPushButton* BNuevoAlerta;
    QPushButton* BEditarAlerta;
    QPushButton* BEliminarAlerta;
    // Page 2.
    QTreeWidget* arbol_telef;
    QPushButton* BAgregar;
    QPushButton* BAgregarTodos;
    QPushButton* BEditar;
    QPushButton* BEliminar;
    // Page 3.
    QCheckBox* check_hl;
    QDateTimeEdit* hora_limite;
    QCheckBox* Check_duracion;
    QTimeEdit* duracion;
    QRadioButton* rg_opcion[4];       // the items of rg_IdentificarOper
    QButtonGroup* rg_IdentificarOper;
    QPushButton* BIdentificarOper;
    // Page 4.
    QLabel* label_resumen;
    QPlainTextEdit* resumen;
    QPushButton* BPrint;
    // Navigation.
    QStackedWidget* paginas;
    QPushButton* BCancelar;
    QPushButton* BAnterior;
    QPushButton* BSiguiente;
    QPushButton* BFinalizar;

    // Handlers, public so that the main window and tests drive them.
    void FormShow();
    // Dates the hours (the end and the limit tomorrow when they fall before
    // the start) and keeps the duration and the limit inside the window.
    // `tecleado`: the field the operator is typing in, left as it stands (and
    // the duration and the limit with it) until the typing ends.
    void hora_finChange(const QWidget* tecleado = nullptr);
    void paginasPageChanged();
    void BSiguienteClick();
    void BAnteriorClick();
    void BFinalizarClick();
    void BSelTodosClick();
    void BSelNingunoClick();
    void BCalendarioClick();
    void BPrintClick();
    void BAgregarTodosClick();
    void BIdentificarOperClick();
    void rg_IdentificarOperClick();
    void IrAPagina(int pagina);

    // The chosen identification mode (0 … 3) and choosing one as a click does.
    int ModoIdentificacion() const;
    void ElegirModoIdentificacion(int modo);

    int DiasMarcados() const;
    int NumDiasMarcados() const;
    bool ComprobarDias();
    bool ComprobarFecha();
    // The window length in days.
    double LongitudVentana() const;

    // The Oltamar overlap check of a contact phone on one weekday.
    bool TelefonoCompatible(const QString& telefono, int dia) override;

    // Lists.
    void CargarTelefonos();
    void CargarPuntos();
    void CargarDias();
    void CargarOperarios();
    void CargarTerminales();
    // Indexes into tTelefonos of a role's view (0 contact, 1 alert), in list
    // order (ncorder, then tel).
    QList<int> VistaTelefonos(int rol) const;
    int TelefonoSeleccionado(int rol) const;
    void SeleccionarTelefono(int rol, int indice);
    void CreaTelefono(bool editando, int tipo);
    void BorraTelefono(int rol);
    void RefrescarListas();
    // A new identification row as the dataset fills it: the next letter, the
    // service's limit hour and expected duration.
    OperarioAsistente NuevaFilaOperario() const;

    void GenerarResumen();

    // OrigenTelefonos.
    QList<EntradaTelefono> EntradasTelefonos() const override;
    bool DiaMarcado(int dia) const override;
    int ClienteTelefonos() const override { return cliente; }
    bool EdicionBrenvia() const override { return false; }
    QSqlDatabase ConexionTelefonos() const override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QTreeWidget* arbolRol(int rol) const;
    bool comprobarPagina(int pagina, bool desdeBoton);
    void terminar();
    void nombreOperarios();
    bool cargando_ = false;
    QString rutaIni_;
};

}  // namespace gestor
