#pragma once
// The background check of contracted services: on its own thread, with its
// own database connection and its own work file, it follows every contract
// valid today, lists the monthly and yearly periods behind (or about to
// begin) in a workbook in Temp/ and tells the main window the counts. Every
// effect on the window travels as a queued signal; the thread reads no
// control and shares no session with the window thread.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>

// One row of the alert list, as the workbook shows it.
struct TAlertaServicio {
    QString servicio;
    int contrato = 0;
    QString cliente, zona, provincia;
    double horas = 0;
    int veces = 0, cada = 0;
    QString period;        // "MES" / "AÑO"
    QString operario;
    int periodo = 0;
    QDate iniper, finper, falerta;
    int visitas = 0, faltan = 0;
    QDate diaprev;
    bool en_curso = false, en_alerta = false;
};

// The alert query over a work file's follow-up table, in its order: monthly
// and yearly periods in progress with visits missing (in alert 10 days or
// less before their end) and those starting within 40 days. Throws
// ErrorBaseDatos (message and statement).
QList<TAlertaServicio> ConsultaAlertasServicios(QSqlDatabase trabajo, const QDate& hoy);
// Writes the rows to `fichero` as a workbook; false when nothing was written.
bool ExportarAlertasServicios(const QList<TAlertaServicio>& filas, const QString& fichero);

class TControlServicios : public QThread {
    Q_OBJECT
public:
    // `rutaBD`: the installation's database (read on the window thread).
    explicit TControlServicios(const QString& rutaBD, QObject* parent = nullptr);
    ~TControlServicios() override;

    QDate hoy;                  // the day checked (tests fix it)
    QDateTime ahora;            // the workbook's stamp; invalid = when written
    QString carpeta;            // where the workbook goes; empty = Temp/

    // Last step reached: 1 to 11, 99 when there was nothing to process.
    int paso() const { return paso_; }
    int cuenta() const { return cuenta_; }
    int enCurso() const { return enCurso_; }
    int enAlerta() const { return enAlerta_; }
    QString fichero() const { return fichero_; }

signals:
    // Window effects, in the order the run makes them.
    void botonHabilitado(bool si);
    void etiqueta(const QString& texto);
    void pista(const QString& fichero);
    // `reiniciar`: back to the button's height + 2; else `pixeles` taller.
    void alturaPanel(bool reiniciar, int pixeles);
    void progreso(int hechos, int total);
    void progresoVisible(bool si);
    void alerta(const QString& texto);       // for the error alert routine
    void terminado();

protected:
    void run() override;

private:
    void AnotarPaso(int p) { paso_ = p; }
    void ProcesarServicios(QSqlDatabase bd);
    void abrirPanel(int pasos);
    QString rutaBD_;
    QString nombreConexion_;
    std::atomic<int> paso_{0};
    std::atomic<int> cuenta_{0}, enCurso_{0}, enAlerta_{0};
    QString fichero_;
};

// Starts one check on the main window's panel (found by the controls'
// names): the thread frees itself when it ends. Throws std::runtime_error
// when the local work database cannot be opened. Returns the thread.
TControlServicios* LanzarControlServicios();
