#pragma once
// The control centre incorporates a branch office's services archive: in one
// database transaction, confirmed by the user at the end, everything it held
// from that office (clients and service rows marked code + "-" + number in
// brcode, their phones, checkpoints and days, and in the Brenvia edition the
// guard-tour points and rounds of its clients) is replaced by the archive's.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class TConjuntoMemoria;

namespace gestor {

// "Estado de los servicios importados".
enum EstadoServiciosImportados { ImportadosActivados = 0, ImportadosNoActivados = 1, ImportadosComoOrigen = 2 };

struct ResultadoImportacionBR {
    int servicios = 0;    // enabled service rows of the archive
    int importados = 0;   // rows whose service was saved with its details
    int guardados = 0;    // service rows posted
    int telefonos = 0;    // phones saved
    bool confirmada = false;
    bool cancelada = false;   // stopped by the user: nothing kept
    QStringList registro;   // the run's log, one line each
};

// Column lists of the services member: what the import requires and what the
// preview requires.
QStringList ColumnasImportacionServicios();
QStringList ColumnasVistaServicios();

// Shapes an in-memory dataset after the columns of a table of the importing
// database ("select first 0 …"); empty `columnas` = every column. Names are
// kept in lower case.
void CrearDataSetTabla(QSqlDatabase db, TConjuntoMemoria& conjunto, const QString& tabla, const QStringList& columnas = {});

// Runs the import of the members extracted into `carpeta` under the
// delegation `codigo` (3 to 10 letters and digits, always bound into the
// statements). `aceptar` is asked before committing when at least one
// service was imported; otherwise, or when it answers false, everything is
// rolled back. `barra` (optional) shows the progress; the events are run a
// few times a second while it does, and `cancelar` (optional) is asked
// then: true stops the import and rolls everything back.
ResultadoImportacionBR ImportarServiciosBR(QSqlDatabase db, const QString& carpeta, const QString& codigo, bool brenvia, int estado,
                                           const std::function<bool(const ResultadoImportacionBR&)>& aceptar,
                                           QProgressBar* barra = nullptr, const std::function<bool()>& cancelar = {});

class TFormImportarServiciosBR : public QDialog {
    Q_OBJECT
public:
    // `rutaIni`: the program's ini, where the window keeps its position, the
    // state option and the last archive (section ImportacionBR); empty: none.
    TFormImportarServiciosBR(QSqlDatabase db, bool brenvia, const QString& rutaIni = {}, QWidget* propietario = nullptr);
    ~TFormImportarServiciosBR() override;

    QPushButton* BAbrirFichero;
    QLabel* Label_fichero;
    QLineEdit* codigo;
    QLabel* Label_info_br;
    QPushButton* BVer;
    QRadioButton* rbActivados;
    QRadioButton* rbNoActivados;
    QRadioButton* rbIgual;
    QButtonGroup* rgEstado;
    QPushButton* BImportar;
    QLabel* label_mensaje;
    QProgressBar* ProgressBar;
    QPushButton* BCancelar;   // beside the bar while an import runs: stops it, nothing kept
    QPushButton* BSalir;

    void BAbrirFicheroClick();
    // Takes the archive at `ruta`: extracts its members into a private
    // folder and shows what it holds. False when it was refused.
    bool MostrarInfoArchivo(const QString& ruta);
    void BVerClick();
    ResultadoImportacionBR BImportarClick();

    // The folder the members were extracted into (private to this window).
    QString dir_imp;

protected:
    void done(int r) override;

private:
    void BorrarFicherosTemporales();
    QSqlDatabase db_;
    bool brenvia_;
    QString rutaIni_;
    std::unique_ptr<QTemporaryDir> privada_;
    bool importando_ = false;
    bool cancelarPedido_ = false;
};

}  // namespace gestor
