/*
 * Shows the shifts in a tree and, beside it, the segments, cut hours, remarks and thresholds of
 * the current one, and lets the user create, edit or delete shifts. The current tree row decides
 * everything: Actual() turns it into a shift code, and MostrarActual() reads that shift afresh
 * from the database. New and edited shifts go through the same wizard and then Guardar(), which
 * stores, reloads with Abrir() and selects the stored shift with MoverA(). Database errors are
 * caught in the method that runs the query and shown to the user, so the window stays open.
 */
#include "kormant/masterdata/form_turnos.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/form_asistente_turnos.h"
#include "kormant/masterdata/iconos_maestros.h"
#include "kormant/masterdata/turnos_modelo.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "platform/dialogos.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPushButton* BotonListaTurnos(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

}  // namespace

// Builds the widgets first, then connects them, and loads the data last, because Abrir() writes
// into the tree, the detail list, the remarks and the labels.
TFormTurnos::TFormTurnos(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormTurnos"));
    setWindowTitle(QStringLiteral("Turnos de los trabajadores"));
    resize(640, 440);
    auto* v = new QVBoxLayout(this);
    auto* cuerpo = new QHBoxLayout;
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    arbol->setHeaderHidden(true);
    arbol->setRootIsDecorated(false);
    cuerpo->addWidget(arbol, 1);
    auto* derecha = new QVBoxLayout;
    detalle = new QTreeWidget(this);
    detalle->setObjectName(QStringLiteral("detalle"));
    detalle->setHeaderHidden(true);
    detalle->setRootIsDecorated(false);
    derecha->addWidget(detalle, 1);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setMaximumHeight(70);
    derecha->addWidget(memo);
    auto* umbrales = new QGroupBox(QStringLiteral("Alarmas del turno (edite el turno para realizar cambios) "), this);
    auto* g = new QGridLayout(umbrales);
    auto* tmax = new QLabel(QStringLiteral("Máx. horas seguidas:"), umbrales);
    tmax->setObjectName(QStringLiteral("Label_tmax"));
    auto* tmin = new QLabel(QStringLiteral("Min. horas al día:"), umbrales);
    tmin->setObjectName(QStringLiteral("Label_tmin"));
    Label_max = new QLabel(umbrales);
    Label_max->setObjectName(QStringLiteral("Label_max"));
    Label_min = new QLabel(umbrales);
    Label_min->setObjectName(QStringLiteral("Label_min"));
    Label_semanal = new QLabel(QStringLiteral("El turno está usando\r\nConfiguración semanal"), umbrales);
    Label_semanal->setObjectName(QStringLiteral("Label_semanal"));
    Label_semanal->setVisible(false);
    g->addWidget(tmax, 0, 0);
    g->addWidget(Label_max, 0, 1);
    g->addWidget(tmin, 1, 0);
    g->addWidget(Label_min, 1, 1);
    g->addWidget(Label_semanal, 0, 2, 2, 1);
    derecha->addWidget(umbrales);
    cuerpo->addLayout(derecha, 1);
    v->addLayout(cuerpo, 1);
    auto* pie = new QHBoxLayout;
    BNuevo = BotonListaTurnos(this, "BNuevo", QStringLiteral("Nuevo"));
    BEditar = BotonListaTurnos(this, "BEditar", QStringLiteral("Editar"));
    BEliminar = BotonListaTurnos(this, "BEliminar", QStringLiteral("Eliminar"));
    BSalir = BotonListaTurnos(this, "BSalir", QStringLiteral("Salir"));
    for (QPushButton* b : {BNuevo, BEditar, BEliminar})
        pie->addWidget(b);
    pie->addStretch(1);
    pie->addWidget(BSalir);
    v->addLayout(pie);

    connect(arbol, &QTreeWidget::currentItemChanged, this, [this] { MostrarActual(); });
    connect(arbol, &QTreeWidget::itemDoubleClicked, this, [this] { BEditarClick(); });
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BEditar, &QPushButton::clicked, this, [this] { BEditarClick(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    Abrir();
}

// Rebuilds the tree and tries to return to the shift that was current; if it is gone, or none was,
// the first row is selected.
void TFormTurnos::Abrir()
{
    // Taken before clear(), which deletes the items and with them the current one.
    const int actual = Actual();
    // Without it, clear() and setCurrentItem() would emit currentItemChanged and query the
    // database for rows in passing. The details are refreshed by hand at the end instead.
    const QSignalBlocker bloqueo(arbol);
    arbol->clear();
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name from turns order by name"));
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(arbol);
            it->setText(0, TextoBD(q.value(1)));
            it->setData(0, Qt::UserRole, q.value(0).toInt());
            it->setIcon(0, IconoTipoMaestros());
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    if (!MoverA(actual) && arbol->topLevelItemCount() > 0)
        arbol->setCurrentItem(arbol->topLevelItem(0));
    // Needed because the signals are blocked; with an empty tree it also wipes what the panels
    // showed of the last shift.
    MostrarActual();
}

// Codes of 0 or less match no row, so the 0 that Actual() gives for "none" can be passed straight
// in. On false the selection is unchanged.
bool TFormTurnos::MoverA(int codigo)
{
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        if (codigo > 0 && arbol->topLevelItem(i)->data(0, Qt::UserRole).toInt() == codigo) {
            arbol->setCurrentItem(arbol->topLevelItem(i));
            // Called directly because setCurrentItem() emits nothing when the row is already
            // current or when Abrir() holds the signals blocked.
            MostrarActual();
            return true;
        }
    return false;
}

int TFormTurnos::Actual() const
{
    QTreeWidgetItem* it = arbol ? arbol->currentItem() : nullptr;
    return it ? it->data(0, Qt::UserRole).toInt() : 0;
}

void TFormTurnos::MostrarActual()
{
    // Emptied before anything is read, so that with no shift, a missing row or a failed query no
    // values of the previous shift remain.
    detalle->clear();
    memo->clear();
    Label_max->clear();
    Label_min->clear();
    Label_semanal->setVisible(false);
    const int codigo = Actual();
    if (codigo <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select comments, almax, almin, dayalarms from turns where code = ?"), {codigo});
        if (Siguiente(q)) {
            memo->setPlainText(q.value(0).toString());
            Label_max->setText(horas_2_hhmm(q.value(1).toDouble()).trimmed());
            Label_min->setText(horas_2_hhmm(q.value(2).toDouble()).trimmed());
            const bool semanal = BooleanoBD(q.value(3));
            Label_semanal->setVisible(semanal);
            // Set both ways for each shift found, so the greyed values of one with weekly
            // thresholds do not carry over to the next.
            Label_max->setEnabled(!semanal);
            Label_min->setEnabled(!semanal);
        }
        QSqlQuery d = Ejecutar(db_, QStringLiteral("select hini, hend, cut from turndet where turn = ? order by hini"), {codigo});
        while (Siguiente(d)) {
            auto* it = new QTreeWidgetItem(detalle);
            // A cut row gets an empty end text; the node then decides through esCorte() which icon
            // the line takes.
            const NodoTurno n{TextoHoraTurno(d.value(0).toTime()),
                              BooleanoBD(d.value(2)) ? QString() : TextoHoraTurno(d.value(1).toTime())};
            it->setText(0, n.Texto());
            it->setIcon(0, n.esCorte() ? IconoCorteMaestros() : IconoTramoMaestros());
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTurnos:\r") + e.texto());
    }
}

// A codigo of 0 inserts and a positive one updates that shift. rutina appears just in the error
// alert, to tell which button led here.
bool TFormTurnos::Guardar(TFormAsistenteTurnos& f, int codigo, const QString& rutina)
{
    const DatosTurno d = f.Datos();
    try {
        if (codigo > 0)
            GuardarTurnoEditado(db_, codigo, d);
        else
            codigo = GuardarTurnoNuevo(db_, d);
    } catch (const ErrorBaseDatos& e) {
        // Nothing was stored: the shift and its rows go together or not at all.
        AlertaProgramacion(QStringLiteral("Error en TFormTurnos.") + rutina + QStringLiteral(":\r") + e.texto());
        MostrarMensaje(QStringLiteral("No se ha podido guardar el turno y no se ha grabado ningún cambio.\r\r") + e.texto(), 3, 0);
        return false;
    }
    // The tree must be reloaded first: a new shift has no row before that, and MoverA() would not
    // find its code, which the insert put in codigo.
    Abrir();
    MoverA(codigo);
    return true;
}

void TFormTurnos::BNuevoClick()
{
    TFormAsistenteTurnos f(this);
    f.editando = false;
    f.InsertarAlarmasDefecto();
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted)
        Guardar(f, 0, QStringLiteral("BNuevoClick"));
    MostrarActual();
}

// Also reached by double-clicking the tree. The shift is loaded before the wizard is shown, so a
// failed load opens no wizard.
void TFormTurnos::BEditarClick()
{
    const int codigo = Actual();
    if (codigo <= 0)
        return;
    TFormAsistenteTurnos f(this);
    f.editando = true;
    try {
        DatosTurno d;
        TModeloTurno m;
        if (!CargarTurno(db_, codigo, d, m))
            return;
        f.Cargar(d, m);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTurnos.BEditarClick:\r") + e.texto());
        return;
    }
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted)
        Guardar(f, codigo, QStringLiteral("BEditarClick"));
    MostrarActual();
}

void TFormTurnos::BEliminarClick()
{
    const int codigo = Actual();
    if (codigo <= 0)
        return;
    if (MostrarMensaje(QStringLiteral("¿Desea eliminar el turno?"), 2, 3) != 6)
        return;
    try {
        // If the delete throws, confirmar() is not reached and the handler below reports it, with
        // the list left as it was.
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("delete from turns where code = ?"), {codigo});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        // Typically the shift is still assigned to guards: the database refuses and says why.
        MostrarMensaje(QStringLiteral("No se ha podido eliminar el turno.\r\r") + e.texto(), 1, 0);
        return;
    }
    // The deleted code is no longer found, so the first remaining shift becomes current.
    Abrir();
}

void AbrirVentanaTurnos(QWidget* owner, int codigo)
{
    // The constructor has already selected the first shift, so an unknown codigo simply leaves
    // that one.
    TFormTurnos f(ConexionPrincipal(), owner);
    if (codigo > 0)
        f.MoverA(codigo);
    ServicioDialogos::actual().ejecutar(f);
}
