#pragma once
// "Insertar fichaje": an entry and an exit of one guard at one client typed
// in by hand, stored as manual readings (`rorder` 0, `man` 'T') of the shared
// capture session 0 so that the next analysis pairs them like any other
// reading. Schedule control (Tipo 'H') takes the client's fixed reader and the
// point the guard carries; presence control (any other letter, 'P') takes the
// guard's reader and the client's point.
//
// Use: create it, set Tipo, optionally choose guard and client
// (ElegirOperario / ElegirCliente) and the moments (FijarEntrada /
// FijarSalida), disable the pair that already exists (ActivarEntrada(false)
// for "Insertar salida", ActivarSalida(false) for "Insertar entrada"), then
// run it with ServicioDialogos::actual().ejecutar(dialogo). Accepted means the
// readings were stored and the caller should analyse again.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

class TFormAddHorario : public QDialog {
    Q_OBJECT
public:
    // `db`: the program's connection; the default one when not given.
    explicit TFormAddHorario(QWidget* parent = nullptr);
    TFormAddHorario(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormAddHorario() override;

    // 'H' schedule control, any other letter presence control; a null QChar
    // (not set) is refused when the dialog is shown.
    QChar Tipo;

    QLabel* Label_entrada = nullptr;        // "Entrada"
    QDateEdit* fechai = nullptr;
    QTimeEdit* horai = nullptr;
    QLabel* Label_salida = nullptr;         // "Salida"
    QDateEdit* fechaf = nullptr;
    QTimeEdit* horaf = nullptr;
    QComboBox* combo_operarios = nullptr;   // item data = guard code
    QComboBox* combo_clientes = nullptr;    // item data = client code
    QPushButton* BOk = nullptr;             // "Aceptar"
    QPushButton* BCancelar = nullptr;       // "Cancelar"

    // Helpers for the callers; false when the code is not in the list.
    bool ElegirOperario(int codigo);
    bool ElegirCliente(int codigo);
    int OperarioElegido() const;            // 0 when none
    int ClienteElegido() const;             // 0 when none
    void FijarEntrada(const QDateTime& momento);
    void FijarSalida(const QDateTime& momento);
    // A disabled pair is a reading that already exists: neither checked nor inserted.
    void ActivarEntrada(bool activa);
    void ActivarSalida(bool activa);

    // Event handlers (public so tests drive them as the user would).
    void fechaiChange();
    void fechafChange();
    void horaiChange();
    // Runs the checks and the inserts; true when the dialog closed with OK.
    bool BOkClick();

    // The texts written to `hcaps.datetime` (UTC) and `hcaps.localdatetime`
    // for a local moment, the point and the offset in hours (summer time
    // already added). The point adds its code modulo 1000 in milliseconds so
    // that two readings of one reader at the same second keep distinct keys.
    static QString TextoFechaUTC(const QDateTime& local, qint64 punto, int desfaseHoras);
    static QString TextoFechaLocal(const QDateTime& local);
    // Offset of the installation at a local moment: the configured offset
    // plus one hour in summer time.
    static int DesfaseUTC(const QDateTime& local);

protected:
    void showEvent(QShowEvent* evento) override;

private:
    void crearControles();
    void abrirListas();

    QSqlDatabase db_;
    bool mostrado_ = false;
};
