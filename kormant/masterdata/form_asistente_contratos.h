#pragma once
// "Asistente para servicios contratados": the values of one contract line in
// six pages (service, periodicity, hours, price, guard, summary) and its
// totals: visits, hours and price in the whole contract. It writes nothing;
// the contract card reads its values after OK.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;

// What the wizard reads from the card that opened it.
struct TContextoAsistenteContratos {
    QDate inicio, fin;                 // the contract's `dini` and `dend`
    int zonaCliente = 0;
    QList<QPair<int, int>> lineas;     // (service, worker) of the contract's lines
};

class TFormasistenteContratos : public QDialog {
    Q_OBJECT
public:
    enum Pagina { pgServicio = 0, pgPeriodicidad, pgHoras, pgPrecio, pgOperario, pgResumen };
    enum FiltroOperarios { filtroServicioDefecto = 0, filtroZonaCliente = 1, filtroTodos = 2 };

    TFormasistenteContratos(QSqlDatabase db, const TContextoAsistenteContratos& contexto, QWidget* parent = nullptr);
    ~TFormasistenteContratos() override;

    // The service of the line being edited; 0 for a new line.
    int servicioedit = 0;

    QStackedWidget* paginas = nullptr;
    QComboBox* servicio = nullptr;           // "Servicio a realizar"
    QLabel* etiquetaServicio = nullptr;
    QPushButton* BDefinirServicios = nullptr;   // "Definir tipos de servicios"
    QPlainTextEdit* descripcion = nullptr;
    QLineEdit* veces = nullptr;
    QLineEdit* nper = nullptr;
    QComboBox* periodo = nullptr;
    QLineEdit* total_visitas = nullptr;
    QCheckBox* dias[7] = {};                 // "Lunes" … "Domingo"
    QTimeEdit* horas = nullptr;              // hours per visit, as a time of day
    QLineEdit* total_horas = nullptr;
    QLabel* multiplicarHoras = nullptr;      // "x N Visitas"
    QPushButton* BRecalcular = nullptr;
    QLineEdit* precio = nullptr;
    QLabel* etiquetaPrecio = nullptr;        // "Precio / Hora" or "Precio / Visita"
    QCheckBox* porVisita = nullptr;          // "Aplicar precio por visita"
    QLabel* multiplicarPrecio = nullptr;     // "Total horas", "x N Horas" or "x N Visitas"
    QLineEdit* total = nullptr;
    QComboBox* filtroOperarios = nullptr;    // "Filtro de operarios"
    QComboBox* operario = nullptr;
    QLabel* servicioDefecto = nullptr;
    QLabel* zonaOperario = nullptr;
    QPushButton* BFichaOperario = nullptr;   // "Abrir ficha del operario seleccionado"
    QLabel* resPeriodo = nullptr;
    QLabel* resVisitas = nullptr;
    QLabel* resHoras = nullptr;
    QLabel* resTotalHoras = nullptr;
    QLabel* resEtiquetaPrecio = nullptr;
    QLabel* resPrecio = nullptr;
    QLabel* resTotal = nullptr;
    QLabel* resDescripcion = nullptr;
    QPushButton* BAtras = nullptr;
    QPushButton* BSiguiente = nullptr;
    QPushButton* BSalir = nullptr;

    void CalcularTotalVisitas();
    void CalcularTotalHoras();
    void CalcularImporte();
    // Closes with OK when the three totals are filled.
    bool ComprobarFinalizar();
    void BSiguienteClick();
    void BAtrasClick();
    void BSalirClick();
    void BDefinirServiciosClick();
    void BFichaOperarioClick();
    void AplicarFiltroOperarios();

    int PaginaActual() const;
    // Values read by the card.
    int ServicioElegido() const;             // 0 for none
    QString NombreServicio() const;
    int OperarioElegido() const;             // 0 for none
    bool ElegirServicio(int codigo);
    bool ElegirOperario(int codigo);
    double HorasVisita() const;              // the picker's time of day × 24
    void PonerHorasVisita(double horasVisita);
    int DiasMarcados() const;                // bit 0 Monday … bit 6 Sunday
    void MarcarDias(int bits);

    // Fills the pages from a stored line, without the service's defaults,
    // the no-points warning or a recount of the visits.
    void PrepararEdicion(int service, int times, int pernum, int period, int tottimes, double horasVisita,
                         double totduration, double price, bool precioPorVisita, double totprice, int days, int worker,
                         const QString& comments);

    // "%8.2f" with "," as decimal separator, whatever the locale.
    static QString Formato82(double valor);
    // A number typed with "," or "." as decimal separator; false when it is none.
    static bool LeerNumero(const QString& texto, double& valor);

private:
    void crearControles();
    void cargarServicios();
    void cargarOperarios();
    void alElegirServicio();
    void alCambiarPeriodo();
    void alMarcarPorVisita();
    void mostrarDatosOperario();
    void irAPagina(int p);
    void llenarResumen();
    QString captionPrecio() const;

    struct TOperarioLista {
        int code = 0;
        QString name;
        int defservice = 0;
        int zone = 0;
        QString zonename, servicename;
    };
    struct TServicioLista {
        int code = 0;
        QString name, description;
        double price = 0, duration = 0;
    };
    QSqlDatabase db_;
    TContextoAsistenteContratos ctx_;
    QList<TServicioLista> servicios_;
    QList<TOperarioLista> operarios_;
    bool calculando_ = false;
    bool cargando_ = false;
};
