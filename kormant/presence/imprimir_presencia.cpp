/*
 * Lets the user pick a presence report kind and its options, then reads the data and previews or
 * exports the result. The widgets themselves hold the state: Habilitar derives what is enabled
 * from the kind and the ticks, and Opciones turns what is enabled and ticked into the options
 * record. The constructor builds and connects the widgets before cargarValores restores the saved
 * choices, since restoring fires the same signals as a click. Closing the dialog goes through
 * done, which saves the choices. ImprimirPresencia drives the whole path: dialog, options, read on
 * a thread, report, preview.
 */
#include "kormant/presence/imprimir_presencia.h"
#include "kormant/presence/informe_servicios.h"
#include "kormant/presence/lectura_informes_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Section of the program's ini file that holds both the window position and the choices of this
// dialog.
const QString kImppresSeccion = QStringLiteral("FormImprimirPresencia");

// The object name given here is also the key under which the tick is saved and the name looked up
// among the defaults. Renaming a box therefore loses its stored value and its default. The parent
// widget owns the box.
QCheckBox* imppres_Casilla(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(QString::fromLatin1(nombre));
    return c;
}

// The boxes ticked when the dialog is first used.
bool imppres_MarcadaPorDefecto(const QString& nombre)
{
    // Consulted for the default of a key the ini file does not hold. The comparison is case
    // sensitive, so the mixed "check_" and "Check_" prefixes have to match the object names
    // exactly.
    static const QStringList marcadas{QStringLiteral("check_observaciones"), QStringLiteral("check_observaciones_cliente"),
                                      QStringLiteral("check_ver_servicios"),  QStringLiteral("Check_horaentrada"),
                                      QStringLiteral("Check_presencia"),      QStringLiteral("Check_operarios"),
                                      QStringLiteral("Check_margen_presup"),  QStringLiteral("Check_direcc_cli"),
                                      QStringLiteral("Check_cortes")};
    return marcadas.contains(nombre);
}

// The hourglass while a report is read and laid out.
struct imppres_CursorEspera {
    // Override cursors stack in Qt, so the destructor's restore pairs with this call, also when an
    // exception leaves the scope.
    imppres_CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~imppres_CursorEspera() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Builds the radio buttons, the boxes and the buttons, connects them, and only then loads the
// saved values. Habilitar dereferences the boxes and boton_exportar, so nothing may be ticked
// before they all exist.
TFormImprimirPresencia::TFormImprimirPresencia(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImprimirPresencia"));
    setWindowTitle(QStringLiteral("Informes del control de presencia y servicios"));
    auto* principal = new QHBoxLayout(this);

    tipo_listado = new QGroupBox(QStringLiteral(" Tipo de listado"), this);
    tipo_listado->setObjectName(QStringLiteral("tipo_listado"));
    auto* lt = new QVBoxLayout(tipo_listado);
    for (int i = 0; i < kTiposListadoPresencia; ++i) {
        auto* r = new QRadioButton(TituloTipoListadoPresencia(i), tipo_listado);
        r->setObjectName(QStringLiteral("tipo_listado_%1").arg(i));
        lt->addWidget(r);
        tipos.append(r);
        // Changing the kind toggles two buttons, the one released and the one pressed. Reacting to
        // the pressed one alone runs the rules once, when TipoListado already gives the new kind.
        connect(r, &QRadioButton::toggled, this, [this](bool marcado) {
            if (marcado)
                Habilitar();
        });
    }
    lt->addStretch();
    principal->addWidget(tipo_listado);

    auto* opciones = new QGroupBox(QStringLiteral(" Opciones"), this);
    opciones->setObjectName(QStringLiteral("opciones"));
    auto* lo = new QGridLayout(opciones);
    check_resumido = imppres_Casilla(opciones, "check_resumido", QStringLiteral("Formato resumido"));
    check_salto_pagina = imppres_Casilla(opciones, "check_salto_pagina", QStringLiteral("Salto de página"));
    check_observaciones = imppres_Casilla(opciones, "check_observaciones", QStringLiteral("Observaciones de la presencia"));
    check_observaciones_cliente = imppres_Casilla(opciones, "check_observaciones_cliente", QStringLiteral("Observaciones del cliente"));
    check_aviso_manual = imppres_Casilla(opciones, "check_aviso_manual", QStringLiteral("Aviso servicio/presencia manual"));
    check_ver_servicios = imppres_Casilla(opciones, "check_ver_servicios", QStringLiteral("Ver servicios realizados"));
    Check_horaentrada = imppres_Casilla(opciones, "Check_horaentrada", QStringLiteral("Mostrar hora entrada"));
    Check_presencia = imppres_Casilla(opciones, "Check_presencia", QStringLiteral("Mostrar presencia"));
    Check_desv_pres = imppres_Casilla(opciones, "Check_desv_pres", QStringLiteral("Ver desviación presencia"));
    Check_operarios = imppres_Casilla(opciones, "Check_operarios", QStringLiteral("Ver nombre del operario"));
    Check_coste_operario = imppres_Casilla(opciones, "Check_coste_operario", QStringLiteral("Ver coste operario"));
    Check_Ver_Traslado = imppres_Casilla(opciones, "Check_Ver_Traslado", QStringLiteral("Ver traslados"));
    check_coste_traslado = imppres_Casilla(opciones, "check_coste_traslado", QStringLiteral("Ver coste traslados"));
    check_margen = imppres_Casilla(opciones, "check_margen", QStringLiteral("Mostrar margen"));
    Check_margen_presup = imppres_Casilla(opciones, "Check_margen_presup", QStringLiteral("A partir de importe presupuestado"));
    Check_margen_real = imppres_Casilla(opciones, "Check_margen_real", QStringLiteral("A partir de trabajo realizado"));
    Check_direcc_cli = imppres_Casilla(opciones, "Check_direcc_cli", QStringLiteral("Dirección del cliente"));
    Check_cortes = imppres_Casilla(opciones, "Check_cortes", QStringLiteral("Mostrar cortes"));
    // Taken after the last box is created, because casillas copies the member pointers as they are
    // at the time of the call.
    const QList<QCheckBox*> todas = casillas();
    // Fills columns of ten rows: box 3 goes to row 3 of column 0, box 12 to row 2 of column 1.
    for (int i = 0; i < todas.size(); ++i)
        lo->addWidget(todas.at(i), i % 10, i / 10);
    principal->addWidget(opciones);

    // A tick may enable or disable other boxes, so a toggle runs the rules again. The two margin
    // bases are left out because no rule reads their ticks.
    for (QCheckBox* c : todas)
        if (c != Check_margen_presup && c != Check_margen_real)
            connect(c, &QCheckBox::toggled, this, &TFormImprimirPresencia::Habilitar);
    // The two margin bases act as a pair of radio buttons.
    auto par = [this](QCheckBox* este, QCheckBox* otro) {
        // Uses clicked rather than toggled, so the setChecked calls here and those made while
        // loading do not start the handler again. Clicking the ticked box unticks it first, and
        // the handler ticks it back, so one basis stays chosen.
        connect(este, &QCheckBox::clicked, this, [este, otro](bool marcado) {
            if (!marcado)
                este->setChecked(true);
            else
                otro->setChecked(false);
        });
    };
    par(Check_margen_presup, Check_margen_real);
    par(Check_margen_real, Check_margen_presup);

    auto* botones = new QVBoxLayout;
    BOk = new QPushButton(QStringLiteral("Ok"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    boton_exportar = new QPushButton(QStringLiteral("Exportar"), this);
    boton_exportar->setObjectName(QStringLiteral("boton_exportar"));
    botones->addWidget(BOk);
    botones->addWidget(BCancelar);
    botones->addSpacing(12);
    botones->addWidget(boton_exportar);
    botones->addStretch();
    principal->addLayout(botones);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(boton_exportar, &QPushButton::clicked, this, &TFormImprimirPresencia::Exportar);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    cargarValores();
    // Settles the enabling for the loaded values, whichever signals the loading happened to emit.
    Habilitar();
}

// The one list behind layout, signals, loading and saving: a box missing here gets none of them.
// Its order is the order on screen.
QList<QCheckBox*> TFormImprimirPresencia::casillas() const
{
    return {check_resumido,      check_salto_pagina, check_observaciones, check_observaciones_cliente,
            check_aviso_manual,  check_ver_servicios, Check_horaentrada,  Check_presencia,
            Check_desv_pres,     Check_operarios,    Check_coste_operario, Check_Ver_Traslado,
            check_coste_traslado, check_margen,      Check_margen_presup, Check_margen_real,
            Check_direcc_cli,    Check_cortes};
}

// The position in tipos is the kind number used by the rules, the options and the ini file. With
// no button pressed, as before the values are loaded, the answer is 0.
int TFormImprimirPresencia::TipoListado() const
{
    for (int i = 0; i < tipos.size(); ++i)
        if (tipos.at(i)->isChecked())
            return i;
    return 0;
}

void TFormImprimirPresencia::setTipoListado(int tipo)
{
    // A kind outside the list falls back to 0. Habilitar is called as well because setChecked
    // emits nothing when that button is already pressed.
    tipos.value(tipo >= 0 && tipo < tipos.size() ? tipo : 0)->setChecked(true);
    Habilitar();
}

// A disabled box keeps its tick, so testing the tick alone would carry options of another kind
// into the report. A null pointer counts as unticked.
bool TFormImprimirPresencia::Cuenta(const QCheckBox* c) { return c && c->isEnabled() && c->isChecked(); }

// Sets the enabled state and leaves the ticks alone, so a choice returns when its kind does. For
// example, kind 3 with "Formato resumido" leaves the presence, operator, journey and margin boxes
// available, while remarks and page break are greyed out.
void TFormImprimirPresencia::Habilitar()
{
    const int k = TipoListado();
    const bool r = check_resumido->isChecked();
    const bool k0a3 = k >= 0 && k <= 3;
    check_resumido->setEnabled(true);
    check_salto_pagina->setEnabled(!r);
    check_observaciones->setEnabled(!r && k0a3);
    check_observaciones_cliente->setEnabled(!r && (k == 3 || k == 6));
    check_aviso_manual->setEnabled(!r && k >= 0 && k <= 4);
    check_ver_servicios->setEnabled(!r && k0a3);
    Check_horaentrada->setEnabled(!r && k0a3);
    Check_presencia->setEnabled(k0a3);
    // Depends on the enabled state of Check_presencia, so it has to come after the line that sets
    // it.
    Check_desv_pres->setEnabled(Check_presencia->isEnabled() && Check_presencia->isChecked() && !r);
    Check_operarios->setEnabled(k == 3 || (k == 1 && !r));
    Check_coste_operario->setEnabled(k == 3 && !r);
    Check_Ver_Traslado->setEnabled(k == 0 || k == 3);
    check_coste_traslado->setEnabled(k == 3 && Check_Ver_Traslado->isChecked());
    check_margen->setEnabled(k == 3);
    // The bases follow the margin box, whose own state was set just before: they open when it is
    // both available and ticked.
    const bool bases = check_margen->isEnabled() && check_margen->isChecked();
    Check_margen_presup->setEnabled(bases);
    Check_margen_real->setEnabled(bases);
    Check_direcc_cli->setEnabled(k == 0 && !r);
    Check_cortes->setEnabled(k == 0 && !r);
    boton_exportar->setEnabled(k >= 0 && k <= 2);
}

// Passes the boxes through Cuenta, so an option that does not apply to the kind arrives as false
// whatever its tick. The period and the logo are not known here; ImprimirPresencia adds them.
OpcionesInformePresencia TFormImprimirPresencia::Opciones() const
{
    OpcionesInformePresencia o;
    o.tipo = TipoListado();
    o.resumido = Cuenta(check_resumido);
    o.salto_pagina = Cuenta(check_salto_pagina);
    o.observaciones = Cuenta(check_observaciones);
    o.observaciones_cliente = Cuenta(check_observaciones_cliente);
    o.aviso_manual = Cuenta(check_aviso_manual);
    o.ver_servicios = Cuenta(check_ver_servicios);
    o.horaentrada = Cuenta(Check_horaentrada);
    o.presencia = Cuenta(Check_presencia);
    o.desv_pres = Cuenta(Check_desv_pres);
    o.operarios = Cuenta(Check_operarios);
    o.coste_operario = Cuenta(Check_coste_operario);
    o.ver_traslado = Cuenta(Check_Ver_Traslado);
    o.coste_traslado = Cuenta(check_coste_traslado);
    o.margen = Cuenta(check_margen);
    o.margen_presup = Cuenta(Check_margen_presup);
    o.margen_real = Cuenta(Check_margen_real);
    o.direcc_cli = Cuenta(Check_direcc_cli);
    o.cortes = Cuenta(Check_cortes);
    return o;
}

void TFormImprimirPresencia::Exportar()
{
    const OpcionesInformePresencia o = Opciones();
    // Repeats the limit on the kind instead of relying on the button being disabled.
    if (o.tipo <= kListadoClienteOperario) {
        try {
            // Lives inside the try block, so the normal cursor is back before the catch shows its
            // alert.
            imppres_CursorEspera cursor;
            ExportarPresencia(o);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en boton_exportarClick:\r") + QString::fromUtf8(e.what()));
        }
    }
    // Closes after a failure too. The Rejected result makes ImprimirPresencia return without
    // printing, while done still saves the choices.
    done(QDialog::Rejected);
}

void TFormImprimirPresencia::cargarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a stored "Left" no position was ever saved, and the window keeps its default
    // placement.
    if (ini.existeClave(kImppresSeccion, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kImppresSeccion);
    // The number comes from a file that may hold anything, so a value outside the list selects
    // kind 0.
    const int tipo = ini.leerEntero(kImppresSeccion, QStringLiteral("tipo_listado"), 0);
    tipos.value(tipo >= 0 && tipo < tipos.size() ? tipo : 0)->setChecked(true);
    for (QCheckBox* c : casillas()) {
        const QString n = c->objectName();
        // "Observaciones del cliente" is ticked whenever the dialog opens.
        c->setChecked(c == check_observaciones_cliente ? true : ini.leerBool(kImppresSeccion, n, imppres_MarcadaPorDefecto(n)));
    }
    // Equal ticks mean both bases or neither, which the click handlers never leave behind but a
    // file can. The budgeted amount then wins, so exactly one basis is ticked.
    if (Check_margen_presup->isChecked() == Check_margen_real->isChecked()) {
        Check_margen_presup->setChecked(true);
        Check_margen_real->setChecked(false);
    }
}

// Saves the raw tick, not Cuenta: a box greyed out for the current kind would otherwise lose its
// choice. The client remarks box is skipped because loading ticks it regardless.
void TFormImprimirPresencia::guardarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kImppresSeccion);
    ini.escribirEntero(kImppresSeccion, QStringLiteral("tipo_listado"), TipoListado());
    for (QCheckBox* c : casillas())
        if (c != check_observaciones_cliente)
            ini.escribirBool(kImppresSeccion, c->objectName(), c->isChecked());
    ini.guardar();
}

// QDialog's accept and reject both end here, so "Ok", "Cancelar", Esc and the export all save.
// Saving comes first, while the window is still open at the position to be remembered.
void TFormImprimirPresencia::done(int r)
{
    guardarValores();
    QDialog::done(r);
}

// ---------------------------------------------------------------- printing

void ImprimirPresencia(QWidget* propietario, const QDateTime& desde, const QDateTime& hasta)
{
    TFormImprimirPresencia f(propietario);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    OpcionesInformePresencia op = f.Opciones();
    op.desde = desde;
    op.hasta = hasta;
    op.logo = LogoInformes();
    // This kind has its own reader, layout and empty-result message, so it leaves before the
    // common read.
    if (op.tipo == kListadoServiciosCliente) {
        ImprimirServiciosCliente(propietario, op);
        return;
    }
    // The work tables and the clients the report looks up are read on a
    // thread and connections of its own: a busy server or a slow link holds
    // no window, and "Cancelar" stops the read. A stopped report is not shown.
    std::unique_ptr<TInformePresencia> informe;
    try {
        LecturaInformePresencia lectura;
        // The lambda fills the local variables by reference, so they are declared before the call
        // and have to outlive it. A false result ends the function with nothing shown.
        if (!LeerInformeEnHilo(propietario, QStringLiteral("Leyendo presencias"), ConexionPrincipal(),
                               [&op, &lectura](QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance) {
                                   lectura = LeerInformePresencia(op, trabajo, principal, avance);
                               }))
            return;
        informe = std::make_unique<TInformePresencia>(op, lectura);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormPresencia.Imprimir:\r") + QString::fromUtf8(e.what()));
        return;
    }
    // The remaining kinds go on to the preview even when no presence was read.
    if (informe->presencias() == 0 && op.tipo <= kListadoClienteOperario) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay datos para listar.")), 0, 0);
        return;
    }
    // The engine belongs to informe, which has to stay alive until the modal preview returns.
    MostrarVistaPreviaModal(informe->motor(), propietario);
}
