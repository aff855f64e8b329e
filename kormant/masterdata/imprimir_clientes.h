#pragma once
// The clients' printed list, the sheet of one client and the address labels
// ("Informes de los clientes"), and the two help windows of the client card.
#include "shared/informe.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <stdexcept>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

class Tformimprimir_clientes : public QDialog {
    Q_OBJECT
public:
    explicit Tformimprimir_clientes(QWidget* parent = nullptr);
    ~Tformimprimir_clientes() override;

    QRadioButton* tipo_listado_0 = nullptr;   // "Listado de clientes"
    QRadioButton* tipo_listado_1 = nullptr;   // "Ficha del cliente seleccionado"
    QRadioButton* tipo_listado_2 = nullptr;   // "Etiquetas de clientes"
    QCheckBox* check_bajas = nullptr;
    QCheckBox* Check_observaciones = nullptr;
    QCheckBox* Check_salto = nullptr;
    QCheckBox* check_asignaciones = nullptr;
    QCheckBox* check_contactos = nullptr;
    QCheckBox* check_contratos = nullptr;
    QLabel* etiquetaOrden = nullptr;
    QComboBox* ordenar = nullptr;
    QCheckBox* check_agrupar = nullptr;
    QCheckBox* check_etiq_poblacion = nullptr;
    QLabel* textoEtiquetas = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;
    // While the chosen report reads its clients: how many of how many.
    QProgressBar* progreso = nullptr;
    QLabel* Label_progreso = nullptr;

    QString orden;   // sort clause
    QString agrup;   // grouping column, empty for none

    int TipoListado() const;
    // An option counts only when enabled and ticked.
    static bool Marcada(const QCheckBox* c);
    void Reglas();

    // The dialog again on screen, its options fixed, while the report reads
    // the clients: it shows how far the read got, and "Cancelar" (or closing
    // it) asks the read to stop instead of closing the dialog.
    void EmpezarLectura();
    void MostrarAvance(int hechos, int total);
    bool Cancelado() const { return cancelado_; }
    void TerminarLectura();

protected:
    void done(int r) override;

private:
    bool leyendo_ = false;
    bool cancelado_ = false;
};

// How a report that reads client after client tells how far it got: run
// after each client with the clients done and the total, it answers false to
// stop the read, which then ends throwing LecturaCancelada (nothing of it is
// kept).
using AvanceLectura = std::function<bool(int hechos, int total)>;
class LecturaCancelada : public std::runtime_error {
public:
    LecturaCancelada() : std::runtime_error("lectura cancelada") {}
};

struct OpcionesListadoClientes {
    int tipo = 0;                 // 0 list, 1 sheet, 2 labels
    int cliente = 0;              // the sheet's client
    bool bajas = false;
    bool observaciones = false;
    bool asignaciones = false, contactos = false, contratos = false;
    bool conDireccion = false;    // labels: only clients with address and municipality
    QString orden = QStringLiteral("name");
    QString agrup;
    QString tituloGrupo;          // the order's caption
    QDate hoy = QDate::currentDate();
    QDateTime fechaImpresion;
};
OpcionesListadoClientes OpcionesDesdeDialogo(const Tformimprimir_clientes& f, int clienteActual);

// The list or the sheet (tipo 0/1), over the database; errors reach the caller.
TDescripcionInforme Tqr_clientes(QSqlDatabase db, const OpcionesListadoClientes& o, const LogoConfiguracion& logo,
                                 const AvanceLectura& avance = {});
// Address labels: A4 portrait, 8 rows of 3, no margins.
TDescripcionInforme Tqr_clientes_etiq(QSqlDatabase db, const OpcionesListadoClientes& o, const AvanceLectura& avance = {});
// The state printed for a contract in the list.
QString EstadoContratoListado(bool activo, bool caducado, int renovado, const QDate& dend, int aviso, const QDate& hoy);

// "Informes" of the clients window: the dialog, then the chosen report's
// preview once every client has been read (nothing when the operator stops
// the read).
void ImprimirClientes(QWidget* propietario, QSqlDatabase db, int clienteActual);

// Help windows.
class TFormInfoTEP : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoTEP(QWidget* parent = nullptr);
};
class TFormInfoCodigo : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoCodigo(QWidget* parent = nullptr);
};
void MostrarInfoTEP(QWidget* padre);
void MostrarInfoCodigo(QWidget* padre);
