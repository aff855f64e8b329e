#pragma once
// The read of a presence, schedule or services report on a thread of its
// own, with connections of its own to the work database and to the main
// one, while a small progress window shows how far it got and takes
// "Cancelar". The window under it keeps painting.
#include "shared/lectura_en_hilo.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// "Leyendo …": the text, a bar and "Cancelar". Closing it or "Cancelar"
// asks the read to stop; the dialog stays up until the read has ended.
class TFormLecturaInforme : public QDialog {
    Q_OBJECT
public:
    explicit TFormLecturaInforme(const QString& texto, QWidget* parent = nullptr);

    QLabel* Label_progreso = nullptr;
    QProgressBar* progreso = nullptr;
    QPushButton* BCancelar = nullptr;

    void MostrarAvance(int hechos, int total);
    bool Cancelado() const { return cancelado_; }

protected:
    void done(int r) override;

private:
    QString texto_;
    bool cancelado_ = false;
};

// The progress window shown, above everything, with the busy cursor, for as
// long as this lives.
class AvanceEnPantalla {
public:
    AvanceEnPantalla(const QString& texto, QWidget* propietario);
    ~AvanceEnPantalla();
    AvanceEnPantalla(const AvanceEnPantalla&) = delete;
    AvanceEnPantalla& operator=(const AvanceEnPantalla&) = delete;

    TFormLecturaInforme f;
};

// What a report reads: the thread's own work and main connections (the
// main one invalid when `principal` was not open), and the progress to tell.
using LeerInformeTrabajo = std::function<void(QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance)>;

// Runs `leer` on a thread with a connection of its own to the work database
// and a clone of `principal`; the progress window shows `texto` meanwhile.
// False when the operator cancelled (what `leer` read is then to be thrown
// away). What `leer` throws is thrown here, after the thread ended. When a
// connection cannot be opened on the thread, `leer` runs here on the
// calling thread's own connections, the loop turning between its steps.
bool LeerInformeEnHilo(QWidget* propietario, const QString& texto, QSqlDatabase principal, const LeerInformeTrabajo& leer);
