/*
 * Builds two modal-style help dialogs out of fixed Spanish text. Each constructor stacks
 * word-wrapped labels in one vertical layout and closes it with a shared footer whose button
 * accepts the dialog. Styling and translation take the whole dialog, so they run last, once its
 * controls exist. The dialogs read and store no data; the check box's state is left for the caller
 * to pick up.
 */
#include "kormant/masterdata/form_servicios_info.h"

#include "shared/estilo.h"
#include "shared/localizador.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Wrapping lets long paragraphs break into lines instead of widening the window, and the minimum
// width keeps them from collapsing into a narrow column. The label belongs to padre, which deletes
// it.
QLabel* TextoAyudaServicios(QWidget* padre, const QString& texto, bool negrita = false)
{
    auto* l = new QLabel(texto, padre);
    l->setWordWrap(true);
    l->setMinimumWidth(480);
    if (negrita) {
        // Works on a copy of the font: changing it has no effect on the label until setFont hands
        // it back.
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Appends the button row to v, so it has to be called after the last text. The stretch keeps the
// button at the right, with the optional box at the left; a null casilla simply leaves that side
// empty.
QPushButton* PieAyudaServicios(QDialog* d, QVBoxLayout* v, QCheckBox* casilla = nullptr)
{
    auto* pie = new QHBoxLayout;
    if (casilla)
        pie->addWidget(casilla);
    pie->addStretch(1);
    auto* b = new QPushButton(QStringLiteral("Aceptar"), d);
    b->setObjectName(QStringLiteral("BAceptar"));
    b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, d, &QDialog::accept);
    pie->addWidget(b);
    v->addLayout(pie);
    return b;
}

}  // namespace

TFormInfoServDef::TFormInfoServDef(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInfoServDef"));
    setWindowTitle(QStringLiteral("Información sobre los servicios"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(TextoAyudaServicios(this, QStringLiteral("¿Qué es un servicio?"), true));
    // One label holds all the paragraphs, parted by blank lines. QLabel shows them as plain text
    // because there are no tags; markup added here would turn it into rich text, where these line
    // breaks collapse into spaces.
    v->addWidget(TextoAyudaServicios(
        this,
        QStringLiteral(
            "En cada visita a un cliente el operario realiza algún servicio: limpieza, mantenimiento, vigilancia...\r\n\r\n"
            "Los servicios se identifican mediante puntos de control que el operario lee después de sus lecturas de "
            "entrada y salida en el cliente. Un mismo servicio puede tener varios puntos, por ejemplo cuando lo realizan "
            "varias personas en lugares distintos.\r\n\r\n"
            "Si el operario no lee ningún punto de servicio, se inserta automáticamente su servicio por defecto.\r\n\r\n"
            "Si en una misma presencia se leen varios servicios, el tiempo de la presencia se reparte a partes iguales "
            "entre ellos; si cada servicio se realiza en una presencia distinta, el tiempo de cada uno se mide con "
            "exactitud.\r\n\r\n"
            "Los servicios se definen desde la opción \"Servicios\" de la pantalla principal.")));
    noMostrar = new QCheckBox(QStringLiteral("No volver a mostrar esta pantalla"), this);
    noMostrar->setObjectName(QStringLiteral("noMostrar"));
    // An explicitly hidden child stays hidden when its dialog is shown, so the caller must show
    // the box itself, before opening the window.
    noMostrar->hide();
    BAceptar = PieAyudaServicios(this, v, noMostrar);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

TFormInfoAsignacServ::TFormInfoAsignacServ(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInfoAsignacServ"));
    setWindowTitle(QStringLiteral("Asignaciones de puntos a los servicios"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(TextoAyudaServicios(
        this, QStringLiteral("Para que un servicio pueda usarse como servicio por defecto de un operario debe tener al menos "
                             "un punto asignado.")));
    v->addWidget(TextoAyudaServicios(this, QStringLiteral("Puntos ficticios para los servicios por defecto"), true));
    v->addWidget(TextoAyudaServicios(
        this, QStringLiteral("Los puntos pueden ser ficticios, es decir, números que no lleva ningún punto real. Utilice "
                             "números grandes (a partir del 10.000) para no confundirlos con los puntos instalados.")));
    v->addWidget(TextoAyudaServicios(this, QStringLiteral("Puntos reales"), true));
    v->addWidget(TextoAyudaServicios(
        this, QStringLiteral("Los puntos pueden estar instalados en el cliente o llevarlos el operario. Por ejemplo: un punto "
                             "de limpieza en cada planta del edificio, que el operario lee al terminar de limpiarla; o un "
                             "punto de mantenimiento de ascensores que lleva el técnico y lee al terminar la revisión.")));
    // No box is passed here, so the footer holds just the button.
    BAceptar = PieAyudaServicios(this, v);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}
