#pragma once
// KorMant's main window.
#include <QMainWindow>

class QLabel;

class TFormPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormPrincipal(QWidget* parent = nullptr);
    // Refreshes the status bar from the installation record.
    void MostrarEstado();

private:
    QLabel* estadoBD_;
    QLabel* estadoSerie_;
};
