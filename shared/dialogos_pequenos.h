#pragma once
// The small windows other forms fill and show: start-up splash, notice of a
// long operation, message window, question, remarks editor and record viewer.
// Modal ones are run through ServicioDialogos::actual().ejecutar().
#include <QDialog>
#include <QString>

class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QFrame;
class QToolButton;

// Start-up splash: borderless 402 × 183 (wider when the product name needs
// it), product name, version and progress.
class TFormSplash : public QDialog {
    Q_OBJECT
public:
    // The product name shown is titulo_aplicacion.
    explicit TFormSplash(QWidget* parent = nullptr);
    QLabel* logo = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label_version = nullptr;   // "Versión"; start-up appends " " + version
    QLabel* Label_abriendo = nullptr;  // progress text

    // Shows the splash and returns once it is on the screen and painted, so
    // that the blocking start-up steps after it do not leave it blank.
    void Mostrar();
    // Writes a progress text and paints it at once.
    void Progreso(const QString& texto);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Non-modal notice telling what a long operation is doing.
class TFormAviso : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString mens READ mens WRITE Setmens)
public:
    explicit TFormAviso(QWidget* owner = nullptr);
    QLabel* mensaje = nullptr;
    QString mens() const;
    // Sets the text, resizes, shows and paints the notice.
    void Setmens(const QString& texto);
};

// Message window sized to its label.
class TFormMensaje : public QDialog {
    Q_OBJECT
public:
    explicit TFormMensaje(QWidget* parent = nullptr);
    QLabel* mensaje = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

// The question dialog behind Preguntar.
class TFormPregunta : public QDialog {
    Q_OBJECT
public:
    explicit TFormPregunta(QWidget* parent = nullptr);
    QLabel* mensaje = nullptr;
    QLineEdit* respuesta = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;
    bool exigir = false;   // "Aceptar" needs a non-empty answer

    // Sizes the window to its message (done when it is shown).
    void Ajustar();

protected:
    void showEvent(QShowEvent* e) override;
};

// Remarks editor ("Observaciones"). Keeps its placement in the program's
// ini file, section "FormObservaciones".
class TFormObservaciones : public QDialog {
    Q_OBJECT
public:
    explicit TFormObservaciones(QWidget* parent = nullptr);
    // The program's ini file; empty: the executable's path with ".ini".
    static QString rutaIni;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

protected:
    void done(int r) override;

private:
    QString RutaIni() const;
};

// Generic viewer of a dataset ("Ver registros").
class TFormVerRegistros : public QDialog {
    Q_OBJECT
public:
    explicit TFormVerRegistros(QWidget* parent = nullptr);
    QTableView* grid = nullptr;
    QFrame* navegador = nullptr;
    QLabel* Label_pos = nullptr;
    QFrame* panel_fondo = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BSalir = nullptr;

    // Binds the grid to a dataset (not owned).
    void setDs(QAbstractItemModel* modelo);
    QAbstractItemModel* ds() const { return ds_; }
    // Label_pos for the current record.
    void ActualizarPosicion();
    // The first and last records (also Ctrl+Home and Ctrl+End in the grid).
    void IrAlPrincipio();
    void IrAlFinal();
    // Showing a list's last rows, at the first of them: the rows before them
    // are read too; the rows it added (0 when there are none).
    int LeerAntes();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QAbstractItemModel* ds_ = nullptr;
};
