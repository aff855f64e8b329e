/*
 * Builds a small dialog that fills a combo with the rows of services and hands the chosen one back
 * through getters. The code is the data of each combo entry and the other columns sit in extra
 * roles, so the getters read the current entry without another query. Each change of selection
 * runs leerPunto, which looks up the point for that service and stores it in punto_. BAceptarClick
 * closes the dialog with accept only when both a service and a point are there.
 */
#include "kormant/presence/form_insertar_servicio.h"

#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// The columns each list entry keeps besides its code.
enum RolServicioInsertar { RolNombreServ = Qt::UserRole + 1, RolDescripcionServ, RolPrecioServ, RolModoServ };

}  // namespace

TFormInsertarServicio::TFormInsertarServicio(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormInsertarServicio"));
    setWindowTitle(QStringLiteral("Servicios"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    operario = new QLineEdit(this);
    operario->setObjectName(QStringLiteral("operario"));
    operario->setReadOnly(true);
    cliente = new QLineEdit(this);
    cliente->setObjectName(QStringLiteral("cliente"));
    cliente->setReadOnly(true);
    Label_servicio = new QLabel(QStringLiteral("Servicio"), this);
    Label_servicio->setObjectName(QStringLiteral("Label_servicio"));
    combo_servicio = new QComboBox(this);
    combo_servicio->setObjectName(QStringLiteral("combo_servicio"));
    g->addWidget(new QLabel(QStringLiteral("Operario"), this), 0, 0);
    g->addWidget(operario, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Cliente"), this), 1, 0);
    g->addWidget(cliente, 1, 1);
    g->addWidget(Label_servicio, 2, 0);
    g->addWidget(combo_servicio, 2, 1);
    v->addLayout(g);
    auto* pie = new QHBoxLayout;
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    pie->addStretch(1);
    pie->addWidget(BAceptar);
    pie->addWidget(BCancelar);
    v->addLayout(pie);
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(combo_servicio, &QComboBox::currentIndexChanged, this, [this](int) { leerPunto(); });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    abrirServicios();
}

// Reloads the list and leaves the placeholder selected, so an earlier choice is lost. If the query
// fails, the error is shown and the combo keeps the entries added up to then.
void TFormInsertarServicio::abrirServicios()
{
    // Clearing and filling the combo would fire currentIndexChanged and run a point query for
    // passing selections. With signals blocked, the leerPunto call at the end does that work once.
    const QSignalBlocker b(combo_servicio);
    combo_servicio->clear();
    // The placeholder carries code 0, which leerPunto and BAceptarClick both take as no service
    // chosen.
    combo_servicio->addItem(QStringLiteral("(Seleccionar)"), 0);
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name, price, pricemode, description\n"
                                                   "from services\n"
                                                   "where code <> ?\n"
                                                   "order by name"),
                               {excluido_});
        while (Siguiente(q)) {
            combo_servicio->addItem(TextoBD(q.value(1)), q.value(0).toInt());
            const int i = combo_servicio->count() - 1;
            combo_servicio->setItemData(i, TextoBD(q.value(1)), RolNombreServ);
            combo_servicio->setItemData(i, TextoBD(q.value(4)), RolDescripcionServ);
            combo_servicio->setItemData(i, q.value(2).toDouble(), RolPrecioServ);
            combo_servicio->setItemData(i, q.value(3).toInt(), RolModoServ);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FormCreate:\r") + e.texto());
    }
    combo_servicio->setCurrentIndex(0);
    leerPunto();
}

// Goes through abrirServicios, which resets the selection, so a caller that also wants a service
// preselected must call ElegirServicio after this.
void TFormInsertarServicio::Excluir(int servicio)
{
    excluido_ = servicio;
    abrirServicios();
}

bool TFormInsertarServicio::ElegirServicio(int codigo)
{
    // Codes of 0 or less are turned away before the search, since findData(0) would find the
    // placeholder and report it as a chosen service.
    const int i = codigo > 0 ? combo_servicio->findData(codigo) : -1;
    if (i < 0)
        return false;
    combo_servicio->setCurrentIndex(i);
    return true;
}

void TFormInsertarServicio::leerPunto()
{
    // Cleared before the early return and the query, so neither the placeholder nor a failed query
    // can leave the previous service's point behind.
    punto_ = 0;
    const int servicio = Servicio();
    if (servicio <= 0)
        return;
    try {
        // The descending order makes the first row the highest point: with points 4, 9 and 7,
        // punto_ becomes 9. The remaining rows are not read.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select button\nfrom servicebuttons\nwhere service = ?\norder by button desc"),
                               {servicio});
        if (Siguiente(q))
            punto_ = q.value(0).toLongLong();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en combo_servicioChange:\r") + e.texto());
    }
}

int TFormInsertarServicio::Servicio() const { return combo_servicio->currentData().toInt(); }
QString TFormInsertarServicio::NombreServicio() const { return combo_servicio->currentData(RolNombreServ).toString(); }
QString TFormInsertarServicio::Descripcion() const { return combo_servicio->currentData(RolDescripcionServ).toString(); }
double TFormInsertarServicio::Precio() const { return combo_servicio->currentData(RolPrecioServ).toDouble(); }
bool TFormInsertarServicio::PorVisita() const { return combo_servicio->currentData(RolModoServ).toInt() == 1; }

void TFormInsertarServicio::BAceptarClick()
{
    if (Servicio() <= 0) {
        // The message takes its noun from the label, so it follows whatever caption the label
        // shows.
        MostrarMensaje(QStringLiteral("Debe seleccionar algún %1").arg(Label_servicio->text().toLower()), 1, 0);
        return;
    }
    // Zero also results when the point query failed, so the dialog stays open in that case too.
    if (punto_ == 0) {
        MostrarMensaje(QStringLiteral("El servicio no tiene ningún punto asignado.\rSi desea insertar este servicio, debe "
                                      "asignarle primero algún punto de\rcontrol, aunque se trate de un punto inexistente."),
                       1, 0);
        return;
    }
    accept();
}
