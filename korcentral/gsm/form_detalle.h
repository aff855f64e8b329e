#pragma once
// The detail window of a GSM terminal ("Estado de terminal GSM"): state,
// lines, identity, SIM data, statistics and coverage of one terminal, and the
// operator's actions on it: write the own number, the SMS centre and call
// forwarding, reset, define the line roles, switch the PIN off, the AT
// console, the command list and the diagnostic report to the maker.
//
// One window serves the whole console and shows one terminal at a time. It
// never talks to the port: every action is a request to the terminal's own
// thread (a direct use holds the terminal in the busy state while it runs),
// and the answer comes back here. The terminal asks for a refill through its
// DetalleCambiado signal.
#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace central {

class TFormComandoAT;
class TModem;

class TFormDetalle : public QDialog {
    Q_OBJECT
public:
    explicit TFormDetalle(QWidget* parent = nullptr);
    ~TFormDetalle() override;

    // The console's one detail window, created on first use.
    static TFormDetalle* Instancia();
    // Shows `modem` in the console's window (creating it when missing).
    static TFormDetalle* Abrir(TModem* modem);

    // The terminals of the console, in index order (the own number written
    // on one SIM removes forwarding on all of them). Unset: only the
    // terminal shown. Registered by the console at start-up.
    static void RegistrarTerminales(std::function<QList<TModem*>()> lista);
    // The e-mail sender of the diagnostic report (recipient, subject, body,
    // attachment; false with `error` on failure). Unset while the program
    // has no e-mail sender of its own: the operator is told it is not
    // available yet.
    using EnvioEmailInforme = std::function<bool(const QString& destino, const QString& asunto, const QString& cuerpo,
                                                 const QString& adjunto, QString& error)>;
    static void RegistrarEnvioEmail(EnvioEmailInforme envio);

    int indice = -1;

    QLabel* Image_status = nullptr;
    QLabel* Label_status = nullptr;
    QLabel* lineaCTS = nullptr;
    QLabel* lineaDSR = nullptr;
    QLabel* lineaRING = nullptr;
    QLabel* lineaRLSD = nullptr;
    QLabel* Label_estado = nullptr;
    QLabel* Label_intentos_conex = nullptr;
    QLabel* Label_puerto = nullptr;
    QLabel* label_veloc = nullptr;
    QLabel* Label_mod = nullptr;
    QLabel* Label_vers = nullptr;
    QLabel* Label_imei = nullptr;
    QLabel* Label_numero = nullptr;
    QLabel* Label_iccid = nullptr;
    QLabel* Label_oper = nullptr;
    QLabel* label_centrosms = nullptr;
    QLabel* Label_desvios = nullptr;
    QLabel* Label_usapin = nullptr;
    QLabel* Label_ndesc = nullptr;
    QLabel* Label_nlect = nullptr;
    QLabel* Label_nsms = nullptr;
    QLabel* Label_contac = nullptr;
    QLabel* Label_contacni = nullptr;
    QLabel* Label_hora = nullptr;
    QLabel* Label_inforoles = nullptr;
    QProgressBar* indic_cob = nullptr;
    QLabel* cobert = nullptr;
    QCheckBox* Check_cob = nullptr;
    QPushButton* BNumero = nullptr;
    QPushButton* BDesvio = nullptr;
    QPushButton* BCentroSMS = nullptr;
    QPushButton* BResetDTR = nullptr;
    QPushButton* BRoles = nullptr;
    QPushButton* BPinOFF = nullptr;
    QPushButton* BComandoAT = nullptr;
    QPushButton* BComandos = nullptr;
    QPushButton* BInforme = nullptr;
    QPushButton* BOk = nullptr;

    // The AT console and the command list, created when first opened.
    TFormComandoAT* FormComandoAT = nullptr;
    QDialog* Form_Comandos = nullptr;
    QPlainTextEdit* memoComandos = nullptr;

    // Binds the window to a terminal (without showing it).
    void AsignarTerminal(TModem* modem);
    TModem* Terminal() const { return modem_.data(); }
    // Fills the window from the terminal (window thread).
    void RefrescarDetalle();
    // Requests sent to the terminal and not answered yet.
    int Pendientes() const { return pendientes_; }

    // The lines of the diagnostic report, in their order.
    QStringList LineasInforme() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void BNumeroClick();
    void BDesvioClick();
    void BCentroSMSClick();
    void BResetDTRClick();
    void BRolesClick();
    void BPinOFFClick();
    void BComandoATClick();
    void BComandosClick();
    void BInformeClick();
    void Label_numeroDblClick();
    void Check_cobClick();
    void QuitarDesviosTodos();
    void PonerUsoPin(bool usaPin, bool rojoSiUsa);
    void RecargarComandos();
    // A direct use of the terminal with the usual messages: not available,
    // or the routine failed. `alTerminar` gets the routine's outcome.
    void Solicitar(std::function<bool(TModem&)> trabajo, std::function<void(bool exito)> alTerminar,
                   bool avisarFallo = true, bool avisarNoDisponible = true);

    static EnvioEmailInforme& EnvioEmail();

    QPointer<TModem> modem_;
    QMetaObject::Connection conexionDetalle_, conexionComandos_;
    bool consolaAbierta_ = false;
    int pendientes_ = 0;
};

}  // namespace central
