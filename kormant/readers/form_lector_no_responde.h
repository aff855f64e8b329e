#pragma once
// The help shown when a reader on the serial link does not answer: how each
// kind of reader is connected to the touch interface.
#include <QDialog>

class QLabel;
class QPushButton;

class TFormLectorNoResponde : public QDialog {
    Q_OBJECT
public:
    // `puerto`: the serial port's name as the link uses it (COM3 …).
    explicit TFormLectorNoResponde(const QString& puerto, QWidget* parent = nullptr);

    QLabel *Label_titulo = nullptr, *Label_texto = nullptr, *Image_alerta = nullptr;
    QLabel *Label_orva = nullptr, *Label_modopc = nullptr, *Texto_orva = nullptr, *Image_orva = nullptr;
    QLabel *Label_depot = nullptr, *Texto_depot = nullptr, *Image_depot = nullptr;
    QLabel *Label_nova = nullptr, *Texto_nova = nullptr, *Image_nova = nullptr;
    QPushButton* BOk = nullptr;
};

// Shows the help modally for the port.
void MostrarLectorNoResponde(const QString& puerto);
