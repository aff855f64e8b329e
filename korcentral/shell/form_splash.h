#pragma once
// KorCentral's splash: logos, the edition's title, version, start-up status
// and the count-down of the start delay.
#include <QWidget>

class QLabel;
class QTimer;

namespace central {

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);

    // Starts the count-down of `segundos`, one step a second.
    void LanzarTimerRetardo(int segundos);
    // The count-down has ended.
    bool RetardoTerminado() const;

    QLabel* logokor;
    QLabel* logo;
    QLabel* titulo;
    QLabel* titulo_back;
    QLabel* titulo_end;
    QLabel* Label_version;
    QLabel* Label_status;
    QLabel* Label_retardo;
    QTimer* TimerRetardo;

private:
    void TimerTimer();
    int tag_ = 0;
};

}  // namespace central
