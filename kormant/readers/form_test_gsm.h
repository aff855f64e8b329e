#pragma once
// The guided diagnosis of a V5 reader or an NP fingerprint clock connected to
// the PC: identity, memory state, clock and remote-download data, the
// reader's own self-test of lights, beeper, memories and GSM module, a check
// that the reader clock keeps the PC's pace, and a report for the maker's
// support by e-mail. It uses the link the readers window opened.
#include "kormant/readers/lector.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// The maker's support mailbox, where the diagnosis report goes.
inline const QString kCorreoSoporteLectores = QStringLiteral("soporte@korvanel.es");

class TFormTestGSM : public QDialog {
    Q_OBJECT
public:
    explicit TFormTestGSM(QWidget* parent = nullptr);
    ~TFormTestGSM() override;

    // ---- controls ----
    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QLabel *Label_numero = nullptr, *Label_nombre = nullptr, *Label_tipo = nullptr, *Label_version = nullptr,
           *Label_captura = nullptr, *Label_rom = nullptr, *Label_inic = nullptr, *Label_puntero = nullptr,
           *Label_continuo = nullptr, *Label_capturas = nullptr, *Label_hora = nullptr, *Label_contador = nullptr,
           *Label_bateria = nullptr, *Label_modogen = nullptr;
    QLabel *Label_tel1 = nullptr, *Label_tel2 = nullptr, *Label_gprs_csd = nullptr, *Label_apn = nullptr, *Label_ip = nullptr,
           *Label_puerto = nullptr, *Label_user = nullptr, *Label_pass = nullptr, *Label_imei = nullptr, *Label_ccid = nullptr,
           *Label_cob = nullptr, *Label_ceer_net = nullptr, *Label26 = nullptr, *Label_max = nullptr, *Label_v_gsm = nullptr;
    QListWidget* CheckListBox1 = nullptr;   // one line per test; a ticked line passed
    QLabel *Label_paso = nullptr, *image_reader = nullptr, *Image_sup = nullptr;
    QCheckBox* Check_apagar = nullptr;
    QPushButton *BComenzar = nullptr, *BParar = nullptr, *BInforme = nullptr, *BSalir = nullptr;

    // Waits of the diagnosis (ms): before the second clock reading, and the
    // pause that stands for the NP's self-test. Tests shorten them.
    int pausaReloj = 500;
    // The computer's wall clock at the first clock reading: the capture time
    // and the reader's clock offset are taken from it.
    std::function<QDateTime()> relojPC;
    // The computer's time between the two clock readings (ms), which the
    // reader's advance is compared with; by default a monotonic count, so a
    // wall clock set or moved meanwhile does not count. Tests hold it still
    // so that only the reader's clock moves.
    std::function<qint64()> transcurridoPC;
    int pausaNP = 1000;

    // ---- events ----
    // One self-test message of the reader (a frame beginning with 'S').
    void Evento_test(const QString& cad);
    void BComenzarClick();
    void BPararClick();
    void BInformeClick();
    void SincronizarRelojLector();

    // The report's text for the contact data given, as it is mailed.
    QString TextoInforme(const QString& contacto, const QDateTime& momento) const;
    // Outcome of the last diagnosis: 0 completed, 1 stopped, 2 failed, -1 none.
    int resultado() const { return resultado_; }
    const TLector& lector() const { return lector_; }

protected:
    void done(int r) override;

private:
    enum class Fin { Completado, Detenido, Fallo };
    Fin Diagnosticar();
    void Terminar(Fin fin);
    void Rellenar(const QByteArray& cabecera);
    void DatosRemotos(const QByteArray& cabecera);
    void AnadirPrueba(const QString& texto, bool correcta);
    bool Detenido() const;
    void PonerPaso(const QString& texto);

    TLector lector_;
    QDateTime relojPC1_, relojLector1_;
    QElapsedTimer intervaloPC_;
    bool online_ = false;
    int resultado_ = -1;
    bool parar_ = false;
};
