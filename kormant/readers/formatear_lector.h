#pragma once
// Reader formatting: a fresh memory header with the reader's type, the
// installation serial, its number and, per model, its phones, sending
// schedule, UTC offset and clock. Touch memories are written through the
// 1-Wire layer, serially connected readers with 'G' writes.
//
// The clocks' bytes 48-51 are this tool's own layout: UTC offset in two's
// complement at 48 and the sending schedule at 49-51. The clock schedule
// window (form_programar_fichador.h) keeps another layout (sign and magnitude
// at 48, schedule at 52-54) and the reader identification reads a signal
// level at 49; each keeps the bytes its firmware generation expects.
#include <QDateTime>
#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

class TFormParamFormat : public QDialog {
    Q_OBJECT
public:
    explicit TFormParamFormat(QWidget* parent = nullptr);

    QTabWidget* paginas = nullptr;
    QWidget *tab_pico = nullptr, *tab_maxi = nullptr, *tab_nova = nullptr, *tab_orva = nullptr, *tab_depot = nullptr,
            *tab_depot64 = nullptr, *tab_fichgsm = nullptr, *tab_fichm2m = nullptr;
    QLineEdit *pico_nserie = nullptr, *pico_nlector = nullptr, *maxi_nserie = nullptr, *maxi_nlector = nullptr,
              *normal_nserie = nullptr, *normal_nlector = nullptr;
    QLineEdit *korgsm_tel1 = nullptr, *korgsm_tel2 = nullptr, *korgsm_nserie = nullptr, *korgsm_nlector = nullptr,
              *korgsm_csdbr = nullptr;
    QCheckBox* korgsm_MC = nullptr;
    QLineEdit *depot_nserie = nullptr, *depot_nlector = nullptr;
    QLineEdit *depotgsm_tel1 = nullptr, *depotgsm_tel2 = nullptr, *depotgsm_nserie = nullptr, *depotgsm_nlector = nullptr;
    QLineEdit *fichgsm_tel1 = nullptr, *fichgsm_tel2 = nullptr, *fichgsm_nserie = nullptr, *fichgsm_nlector = nullptr,
              *fichgsm_utc = nullptr;
    QCheckBox *fichgsm_MC = nullptr, *fichgsm_horario = nullptr;
    QTimeEdit* fichgsm_hora = nullptr;
    QCheckBox* dias_gsm[7] = {};   // Check_Lunes … Check_domingo
    QLineEdit *fichm2m_nserie = nullptr, *fichm2m_nlector = nullptr, *fichm2m_utc = nullptr;
    QCheckBox *fichm2m_MC = nullptr, *fichm2m_horario = nullptr;
    QTimeEdit* fichm2m_hora = nullptr;
    QCheckBox* dias_m2m[7] = {};   // Check_lunes_m2m … Check_domingo_m2m
    QPushButton *BOk = nullptr, *BCancel = nullptr;

    int semanagsm = 0, semanam2m = 0;
    void Calcula_semana();
    void MostrarPagina(QWidget* pagina);
    QWidget* PaginaActual() const;
};

// The reader clock written into a touch memory; tests fix it.
extern std::function<QDateTime()> reloj_formateo;

// The format routines; true when the reader was formatted.
bool FormatearN5N(const QString& serie, int numero);
bool FormatearR5N(const QString& serie, int numero);
bool FormatearV5(const QString& serie, int numero, bool continuo, const QString& csd, const QString& tel2, const QString& tel1);
bool FormatearNG(const QString& serie, int numero, int minuto, int hora, int dias, bool horarioAuto, bool continuo,
                 const QString& tel2, const QString& tel1);
bool FormatearNP(const QString& serie, int numero, int minuto, int hora, int dias, bool horarioAuto, bool continuo);
bool FormatearU5(const QString& serie, int numero, const QString& tel2, const QString& tel1);
bool FormatearC5(const QString& serie, int numero);

// "Formatear lector": identifies the reader on the touch interface, asks the
// parameters on the model's page and runs that page's routine.
void BFormat_LectorClick(QWidget* padre);

// Reader services of the technician page "Lectores". The Bluetooth module
// reset of a Kor.Orva with the module ('F', not awaited); the firmware boot
// loader of a serial reader ("BOOTLOADER"), whose answer (or "SIN RESPUESTA")
// is shown. The serial port is closed again in every case.
void BReinicModuloBTClick();
void BBootLoaderClick();
// How long the boot loader's answer is awaited (ms).
extern int espera_bootloader_ms;
