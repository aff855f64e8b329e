#pragma once
// "Detalle del evento": one event of the console's list with its terminal,
// origin or destination, service and client, from which the service is
// edited in KorGestor, the client located there, the service's summary shown
// or the phone or address contacted. Created once and reused.
#include <QDialog>
#include <QSqlDatabase>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace central {

class TFormDetalleEvento : public QDialog {
    Q_OBJECT
public:
    explicit TFormDetalleEvento(QWidget* parent = nullptr);

    QLineEdit* fechahora = nullptr;
    QLineEdit* terminal = nullptr;
    QLineEdit* destino = nullptr;       // "Origen/Destino"
    QLineEdit* servicename = nullptr;
    QLineEdit* clientname = nullptr;
    QPlainTextEdit* evento = nullptr;
    QLineEdit* service = nullptr;       // hidden codes
    QLineEdit* client = nullptr;
    QLabel* Label_nota = nullptr;
    QPushButton* BContactarDestino = nullptr;
    QPushButton* BResumen = nullptr;
    QPushButton* BEditarServicio = nullptr;
    QPushButton* BGestionar = nullptr;
    QPushButton* BCerrar = nullptr;

    void Limpiar();
    // Reads the event `rid` (bound value) and fills the fields; errors go
    // to the developer alert. Without an open connection (a connection
    // sequence is making "DATA" anew) the form says it waits and reads the
    // event once "DATA" is back.
    void Cargar(QSqlDatabase db, int rid);
    // The event that waits for the connection; 0 when none does.
    int EventoEnEspera() const { return rid_espera_; }
    // Enables the actions the fields allow (done on every show).
    void HabilitarAcciones();

    void BEditarServicioClick();
    void BGestionarClick();
    void BResumenClick();
    void BContactarDestinoClick();

    // The service's summary (by default the console's summary of the
    // edition); the SMS dialog (after the daily SMS limit check) and the
    // e-mail dialog. Unset, they tell the operator they are not available.
    static std::function<void(int servicio)> MostrarResumen;
    static std::function<void(const QString& telefono)> EnviarSMS;
    static std::function<void(const QString& direccion)> EscribirEmail;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int rid_espera_ = 0;
};

}  // namespace central
