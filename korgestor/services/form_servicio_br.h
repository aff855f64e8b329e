#pragma once
// The Brenvia service wizard ("Asistente de servicios"): name, window and
// weekdays, contact phones, contact points, margins and end control, control
// mode, alert recipients in an optional order, information recipients and a
// closing summary. It stores nothing itself: after an OK result the caller
// reads its fields, controls and lists and writes the service. The contact
// phones and points are checked against the other services while the user
// works.
#include "korgestor/services/definicion_servicio.h"
#include "korgestor/services/form_tel.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;
class QWidget;

namespace gestor {

// "Puntos de contacto": picks some of the client's points.
class TFormPunto : public QDialog {
    Q_OBJECT
public:
    struct Punto {
        qint64 punto = 0;
        QString nombrepunto;
    };
    explicit TFormPunto(const QList<Punto>& puntos, QWidget* propietario = nullptr);

    QLabel* explicacion;
    QTreeWidget* arbol_puntos;
    QPushButton* BTodos;
    QPushButton* BNinguno;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    // The selected points in the order of the list.
    QList<Punto> Seleccionados() const;

private:
    QList<Punto> puntos_;
};

class TFormServicioBR : public QDialog, public OrigenTelefonos {
    Q_OBJECT
public:
    // Pages of `paginas`.
    enum Pagina { PagHoras = 0, PagContacto, PagPosicion, PagMargenes, PagControl, PagAlertas, PagInfo, PagResumen };

    explicit TFormServicioBR(QWidget* propietario = nullptr);
    ~TFormServicioBR() override;

    // Set by the caller before showing, read after an OK result.
    int cliente = 0;
    int servicio = 0;
    int grupo = 0;
    bool noche = false;
    qint16 dias = 0;
    qint16 dias_antes = 0;
    bool grupodias = false;

    // The in-memory lists, refilled each time the wizard is shown.
    QList<TelefonoDefinicion> tTelefonos;
    QList<PuntoDefinicion> tPuntos;
    QList<DiaDefinicion> tDias;

    // Printing of the summary (heading, lines); the program sets its own
    // (logo, foot). Without it the plain shared printing is used.
    std::function<void(const QString&, const QStringList&)> Imprimir;
    // The service calendar editor; without it the button says it is not
    // available yet.
    std::function<void(TFormServicioBR&)> AbrirCalendario;
    // Called each time the wizard has loaded the service's lists on showing:
    // an edit takes what the wizard showed as the base of its save.
    std::function<void()> AlCargar;
    // The save of the caller, run on "Finalizar"/"Guardar" once the wizard's
    // checks pass: the wizard closes only when it answers true, and stays
    // open with the operator's edit when the save did not go through.
    std::function<bool()> AlGuardar;

    // Page 0.
    QLabel* Label21;
    QLabel* label_cliente;
    QLineEdit* nombre;
    QDateTimeEdit* hora_ini;
    QDateTimeEdit* hora_fin;
    QCheckBox* Check_duracion;
    QTimeEdit* duracion;
    QCheckBox* Check_dia[7];   // Check_1 … Check_7
    QPushButton* BTodos;
    QPushButton* BNinguno;
    QPushButton* BCalendario;
    QCheckBox* check_calend_cliente;
    // Page 1.
    QTreeWidget* arbol_contacto;
    QPushButton* BAgregarContacto;
    QPushButton* BEditarContacto;
    QPushButton* BEliminarContacto;
    // Page 2.
    QTreeWidget* arbol_puntos;
    QPushButton* BNuevoPunto;
    QPushButton* BBorrarPunto;
    // Page 3.
    QSpinBox* margen;
    QCheckBox* Check_margenfin;
    QSpinBox* margenfin;
    QGroupBox* grupo_fin;
    QCheckBox* Check_fin_todos;
    QCheckBox* Check_fin_iniciales;
    QCheckBox* check_fin_alerta;
    QCheckBox* Check_informe;
    QLineEdit* emails_informe;
    // Page 4.
    QCheckBox* Check_fijo;
    QSpinBox* interv_fijo;
    QCheckBox* Check_interv;
    QSpinBox* interv_pasados;
    QCheckBox* Check_nocontrol;
    QGroupBox* grupo_peticiones;
    QSpinBox* max_avisos;
    QSpinBox* sep_pet;
    // Page 5.
    QCheckBox* Check_orden_nc;
    QLabel* label_separar;
    QSpinBox* sep_orden_nc;
    QLabel* label_minutos_nc;
    QPushButton* BSubirAlerta;
    QPushButton* BBajarAlerta;
    QTreeWidget* arbol_alertas;
    QPushButton* BAgregarAlerta;
    QPushButton* BEditarAlerta;
    QPushButton* BEliminarAlerta;
    // Page 6.
    QTreeWidget* arbol_informat;
    QPushButton* BAgregarInfo;
    QPushButton* BEditarInfo;
    QPushButton* BEliminarInfo;
    QCheckBox* Check_inicio;
    QCheckBox* Check_contactos;
    // Page 7.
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
    // Dates the window (the end tomorrow when it falls before the start),
    // sets `noche` and the duration. `tecleado`: the field the operator is
    // typing in, left as it stands until the typing ends.
    void hora_iniChange(const QWidget* tecleado = nullptr);
    void paginasPageChanged();
    void BSiguienteClick();
    void BAnteriorClick();
    void BFinalizarClick();
    void Check_fijoClick(QCheckBox* caja, bool marcado);
    void Check_finClick(QCheckBox* caja);
    void Check_orden_ncClick();
    void Check_inicioClick();
    void BTodosClick();
    void BNingunoClick();
    void BCalendarioClick();
    void BPrintClick();
    void BSubirAlertaClick();
    void BBajarAlertaClick();
    void BNuevoPuntoClick();
    void BBorrarPuntoClick();
    // Shows a page as the notebook does (runs the page change).
    void IrAPagina(int pagina);

    // The values kept per computer in the program's ini file (section
    // "asistentebr"): placement, control mode, margins, intervals and
    // separations. Restored by the caller right after creation; saved
    // whenever the wizard closes, finished or cancelled.
    void RestaurarValores(const QString& rutaIni);
    void GuardarValores() const;
    void done(int resultado) override;

    int DiasMarcados() const;
    int NumDiasMarcados() const;
    // The window length in days (end picker minus start picker).
    double LongitudVentana() const;

    // Overlap checks against the client's other services, on the main connection; true when free.
    bool TelefonoCompatible(const QString& telefono, int dia) override;
    bool TelefonoCompatibleNoche(const QString& telefono, int dia);
    bool PuntoCompatible(const QString& punto, int dia);

    // Lists.
    void CargarTelefonos();
    void CargarPuntos();
    void CargarDias();
    // Indexes into tTelefonos of a role's view (0 contact, 1 alert, 2
    // information), in list order (ncorder, then tel).
    QList<int> VistaTelefonos(int rol) const;
    // Indexes of tPuntos ordered by name.
    QList<int> VistaPuntos() const;
    // The entry selected in a role's list (-1 none) and selecting one.
    int TelefonoSeleccionado(int rol) const;
    void SeleccionarTelefono(int rol, int indice);
    int PuntoSeleccionado() const;
    void SeleccionarPunto(int indice);
    void CreaTelefono(bool editando, int rol);
    void BorraTelefono(int rol);
    void RefrescarListas();
    // Node texts of the lists.
    QString TextoNodoTelefono(int rol, const TelefonoDefinicion& t) const;

    void GenerarResumen();

    // OrigenTelefonos.
    QList<EntradaTelefono> EntradasTelefonos() const override;
    bool DiaMarcado(int dia) const override;
    int ClienteTelefonos() const override { return cliente; }
    bool EdicionBrenvia() const override { return true; }
    QSqlDatabase ConexionTelefonos() const override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QTreeWidget* arbolRol(int rol) const;
    bool comprobarPagina(int pagina);
    void mostrarSoloRol(int rol);
    QString rutaIni_;
    bool iniciales_ = false;           // some contact phone is initial (page 1 left)
    bool info_inicializada_ = false;   // information boxes set from the stored rows
    bool cargando_ = false;
};

}  // namespace gestor
