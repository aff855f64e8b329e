#pragma once
// The side bar of the main window: buttons stacked vertically; the pressed
// one shows its list of options, with pictures, below it. A button without a
// list is an option itself.
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;
struct BotonMenu;

class TBarraOpciones : public QWidget {
    Q_OBJECT
public:
    explicit TBarraOpciones(const QList<BotonMenu>& botones, QWidget* parent = nullptr);

    // Index of the button whose list is shown.
    int paginaActiva() const { return activa_; }
    void setPaginaActiva(int indice);

    void setOpcionDisponible(const QString& texto, bool disponible, const QString& motivo = {});
    bool opcionDisponible(const QString& texto) const;
    void setOpcionVisible(const QString& texto, bool visible);
    bool opcionVisible(const QString& texto) const;
    // Runs an option as a click on it would (only when it is available).
    void pulsar(const QString& texto);

    QPushButton* boton(int indice) const;
    QListWidget* lista(int indice) const;

Q_SIGNALS:
    void opcionElegida(const QString& texto);

private:
    struct Pagina {
        QPushButton* boton = nullptr;
        QListWidget* lista = nullptr;   // null for a button without items
        QString propia;                 // the option of a button without items
    };
    QListWidgetItem* item(const QString& texto) const;
    QList<Pagina> paginas_;
    int activa_ = -1;
};

// The picture of an option or button by name, drawn at the size asked.
QIcon IconoOpcion(const QString& nombre, int lado);
