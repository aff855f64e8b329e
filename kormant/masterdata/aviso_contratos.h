#pragma once
// "Alertas de la gestión de contratos": the contracts due for renewal when
// KorMant starts, from which the user opens one contract or the clients
// window's renewal assistant (both need the contracts right).
#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QLabel;
class QPushButton;
class QTreeWidget;

class TForm_aviso_contratos : public QDialog {
    Q_OBJECT
public:
    explicit TForm_aviso_contratos(QSqlDatabase db, QWidget* parent = nullptr);
    ~TForm_aviso_contratos() override;

    // The list query and its values; the caller sets them and calls Consultar.
    QString cons;
    QVariantList valores;
    QDate hoy;

    QLabel* Label_titulo = nullptr;
    QTreeWidget* Arbol = nullptr;
    QPushButton* BAbrirContrato = nullptr;
    QPushButton* BAsistente = nullptr;
    QPushButton* BSalir = nullptr;

    // Runs the query again and stays on `codigo` when it is still listed.
    void Consultar(int codigo = 0);
    int ContratoActual() const;
    QList<int> Contratos() const;   // in list order
    void AbrirContrato();
    void AbrirAsistenteRenovacion();

private:
    QSqlDatabase db_;
};

// The renewal query (active, not expired, not renewed contracts of enabled
// clients whose warning period has begun and whose end is after `hoy`),
// with `hoy` as a bound value.
QString ConsultaContratosPendientes();
// Shows the list when the query gives rows; `sql` is the main window's text
// (its date is today's); the window runs its own bound query with the same
// conditions and order.
void MostrarAvisoContratos(QWidget* padre, const QString& sql = {});
