/*
 * Asks which schedule listing to produce and where to send it, then reads the rows on a worker
 * thread and either previews the report or writes a file. ImprimirHorarios drives it: the dialog's
 * choices become an OpcionesInformeHorario, ElegirFicheroHorarios settles the file name when the
 * destination is not the report, and only then does the reading start. In the dialog, the listing
 * type and some boxes enable or disable others, and a box counts only while it is both enabled and
 * ticked. The type, the ticks and the window position are kept in the program's INI file between
 * uses.
 */
#include "kormant/presence/imprimir_horarios.h"
#include "kormant/presence/lectura_informes_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/exportar_excel.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kImphorSeccion = QStringLiteral("formimprimir_horarios");

// The object name doubles as the box's INI key and as its entry in the default list, so renaming a
// box forgets its stored tick.
QCheckBox* imphor_Casilla(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(QString::fromLatin1(nombre));
    return c;
}

bool imphor_MarcadaPorDefecto(const QString& nombre)
{
    // The comparison is case-sensitive and the names mix "check_" and "Check_", so each must be
    // spelled exactly as in the constructor.
    static const QStringList marcadas{QStringLiteral("check_avisoManual"), QStringLiteral("Check_total_por_dia"),
                                      QStringLiteral("Check_resumen"), QStringLiteral("check_observ"), QStringLiteral("check_alertas")};
    return marcadas.contains(nombre);
}

// Tied to scope so that an exception also restores the cursor. Override cursors stack, and each
// one set needs its own restore.
struct imphor_CursorEspera {
    imphor_CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~imphor_CursorEspera() { QApplication::restoreOverrideCursor(); }
};

// Whether an existing file can be replaced: it opens for writing without
// being truncated, and its folder takes the new file beside it.
bool imphor_Sobrescribible(const QString& fichero)
{
    QFile f(fichero);
    // ReadWrite keeps the contents, but it would create a file that is not there, so the caller
    // checks that the file exists first.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    f.close();
    const QFileInfo carpeta(QFileInfo(fichero).absolutePath());
    return carpeta.isDir() && carpeta.isWritable();
}

}  // namespace

Tformimprimir_horarios::Tformimprimir_horarios(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formimprimir_horarios"));
    setWindowTitle(QStringLiteral("Imprimir"));
    auto* principal = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;

    tipo_listado = new QGroupBox(QStringLiteral(" Tipo de listado"), this);
    tipo_listado->setObjectName(QStringLiteral("tipo_listado"));
    auto* lt = new QVBoxLayout(tipo_listado);
    for (int i = 0; i < kTiposListadoHorario; ++i) {
        auto* r = new QRadioButton(TituloTipoListadoHorario(i), tipo_listado);
        r->setObjectName(QStringLiteral("tipo_listado_%1").arg(i));
        lt->addWidget(r);
        // The position in tipos is the listing type itself, the same number that
        // TituloTipoListadoHorario receives and TipoListado returns.
        tipos.append(r);
        connect(r, &QRadioButton::toggled, this, [this](bool marcado) {
            // A change of type emits toggled twice, once for the button switched off and once for
            // the one switched on; acting on the second alone runs CambioTipo once, with the new
            // choice in place.
            if (marcado)
                CambioTipo();
        });
    }
    lt->addStretch();
    fila->addWidget(tipo_listado);

    auto* opciones = new QGroupBox(QStringLiteral(" Opciones"), this);
    auto* lo = new QVBoxLayout(opciones);
    check_resumido = imphor_Casilla(opciones, "check_resumido", QStringLiteral("Formato resumido"));
    check_salto = imphor_Casilla(opciones, "check_salto", QStringLiteral("Salto de página"));
    check_avisoManual = imphor_Casilla(opciones, "check_avisoManual", QStringLiteral("Aviso presencia manual"));
    Check_total_por_dia = imphor_Casilla(opciones, "Check_total_por_dia", QStringLiteral("Total por día"));
    Check_resumen = imphor_Casilla(opciones, "Check_resumen", QStringLiteral("Resumen final"));
    Check_firma = imphor_Casilla(opciones, "Check_firma", QStringLiteral("Cajetín para firma del trabajador"));
    check_observ = imphor_Casilla(opciones, "check_observ", QStringLiteral("Observaciones"));
    check_alertas = imphor_Casilla(opciones, "check_alertas", QStringLiteral("Mostrar alertas de horas"));
    for (QCheckBox* c : casillas())
        lo->addWidget(c);
    fila->addWidget(opciones);
    principal->addLayout(fila);

    auto* abajo = new QHBoxLayout;
    abajo->addWidget(new QLabel(QStringLiteral("Destino"), this));
    Combo_destino = new QComboBox(this);
    Combo_destino->setObjectName(QStringLiteral("Combo_destino"));
    // The item order is the destination number: Destino returns the combo index and it is compared
    // with the kDestino constants, so items cannot be reordered on their own.
    Combo_destino->addItems({QStringLiteral("Informe"), QStringLiteral("Hoja de Excel"), QStringLiteral("Texto ASCII"),
                             QStringLiteral("Página HTML")});
    abajo->addWidget(Combo_destino);
    abajo->addStretch();
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    abajo->addWidget(BAceptar);
    abajo->addWidget(BCancelar);
    principal->addLayout(abajo);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);

    connect(check_resumido, &QCheckBox::toggled, this, &Tformimprimir_horarios::CambioResumido);
    connect(check_salto, &QCheckBox::toggled, this, &Tformimprimir_horarios::CambioSalto);
    connect(check_observ, &QCheckBox::toggled, this, &Tformimprimir_horarios::CambioSalto);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Needs the radio buttons and boxes already built, since restoring them fires the handlers
    // connected above.
    cargarValores();
    Combo_destino->setCurrentIndex(kDestinoInforme);
    // While the values were being restored, the handlers ran with some boxes not yet set. This
    // last pass works out the enabled boxes from the final ticks, and also covers a restore that
    // changed nothing and fired no signal.
    CambioTipo();
}

QList<QCheckBox*> Tformimprimir_horarios::casillas() const
{
    return {check_resumido, check_salto, check_avisoManual, Check_total_por_dia, Check_resumen, Check_firma, check_observ, check_alertas};
}

int Tformimprimir_horarios::TipoListado() const
{
    for (int i = 0; i < tipos.size(); ++i)
        if (tipos.at(i)->isChecked())
            return i;
    return 0;
}

// A number outside the list, such as a stored 9 that no longer matches a type, falls back to the
// first one.
void Tformimprimir_horarios::setTipoListado(int tipo) { tipos.value(tipo >= 0 && tipo < tipos.size() ? tipo : 0)->setChecked(true); }

// A disabled box keeps its tick on screen but does not count, so switching type or format does not
// lose the user's choice.
bool Tformimprimir_horarios::Cuenta(const QCheckBox* c) { return c && c->isEnabled() && c->isChecked(); }

int Tformimprimir_horarios::Destino() const { return Combo_destino->currentIndex(); }

void Tformimprimir_horarios::CambioTipo()
{
    const int k = TipoListado();
    const bool k01 = k == kHorarioOperario || k == kHorarioCliente;
    // The detail options apply to the guard and client listings, and there only without the
    // summary format.
    const bool detalle = k01 && !check_resumido->isChecked();
    check_resumido->setEnabled(k01);
    check_salto->setEnabled(detalle);
    Check_resumen->setEnabled(detalle);
    check_observ->setEnabled(detalle);
    check_avisoManual->setEnabled(detalle);
    Check_total_por_dia->setEnabled(k01);
    // Has to follow the lines that enable check_resumido and check_salto, because Cuenta looks at
    // their enabled state. With the guard listing, the summary unticked and the page break ticked,
    // the signature box becomes available; unticking the page break disables it.
    Check_firma->setEnabled(k == kHorarioOperario && !Cuenta(check_resumido) && Cuenta(check_salto));
    check_alertas->setEnabled(k == kHorarioOperario);
}

void Tformimprimir_horarios::CambioResumido()
{
    const int k = TipoListado();
    const bool k01 = k == kHorarioOperario || k == kHorarioCliente;
    const bool detalle = k01 && !check_resumido->isChecked();
    check_salto->setEnabled(detalle);
    check_avisoManual->setEnabled(detalle);
    Check_resumen->setEnabled(detalle);
    Check_firma->setEnabled(detalle);
    Check_total_por_dia->setEnabled(k01);
    check_observ->setEnabled(k01 && !check_resumido->isChecked());
}

void Tformimprimir_horarios::CambioSalto() { Check_firma->setEnabled(Cuenta(check_salto)); }

// Collects the choices from the window; the period and the logo are not known here and are filled
// in by ImprimirHorarios.
OpcionesInformeHorario Tformimprimir_horarios::Opciones() const
{
    OpcionesInformeHorario o;
    o.tipo = TipoListado();
    o.resumido = Cuenta(check_resumido);
    o.salto = Cuenta(check_salto);
    // The raw tick, whether enabled or not. With the summary format on and the page break ticked,
    // salto is false and saltoMarcado is true.
    o.saltoMarcado = check_salto->isChecked();
    o.avisoManual = Cuenta(check_avisoManual);
    o.totalPorDia = Cuenta(Check_total_por_dia);
    o.resumen = Cuenta(Check_resumen);
    o.firma = Cuenta(Check_firma);
    o.observ = Cuenta(check_observ);
    o.alertas = Cuenta(check_alertas);
    o.etiquetaCodigo = Configuracion().Edit_codigo_op;
    return o;
}

void Tformimprimir_horarios::cargarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // On first use there is no stored position, and the window keeps the one Qt gives it.
    if (ini.existeClave(kImphorSeccion, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kImphorSeccion);
    setTipoListado(ini.leerEntero(kImphorSeccion, QStringLiteral("tipo_listado"), 0));
    for (QCheckBox* c : casillas())
        c->setChecked(ini.leerBool(kImphorSeccion, c->objectName(), imphor_MarcadaPorDefecto(c->objectName())));
}

void Tformimprimir_horarios::guardarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kImphorSeccion);
    ini.escribirEntero(kImphorSeccion, QStringLiteral("tipo_listado"), TipoListado());
    // Saves the raw tick, not Cuenta, so a box that happens to be disabled now comes back as the
    // user left it.
    for (QCheckBox* c : casillas())
        ini.escribirBool(kImphorSeccion, c->objectName(), c->isChecked());
    ini.guardar();
}

// Both accept and reject end here, so the choices are remembered even when the dialog is
// cancelled.
void Tformimprimir_horarios::done(int r)
{
    guardarValores();
    QDialog::done(r);
}

// ---------------------------------------------------------------- the output

QString ElegirFicheroHorarios(QWidget* propietario, int destino)
{
    // Indexed by destination, with a blank row for the report, which needs no file; the rows must
    // keep the order of the kDestino constants.
    static const char* const filtros[][2] = {{"", ""}, {"Excel files", "*.xlsx"}, {"Text files", "*.txt"}, {"HTML files", "*.html"}};
    // The report and unknown numbers yield an empty name, which the caller treats the same as a
    // cancelled choice.
    if (destino < kDestinoExcel || destino > kDestinoHTML)
        return {};
    const QString extension = ExtensionDestinoHorario(destino);
    const FiltroFicheros filtro{{QString::fromLatin1(filtros[destino][0]), QString::fromLatin1(filtros[destino][1])}};
    QString propuesto = QStringLiteral("exp_kor_horarios");
    // Without a configured export folder the current one is proposed. The folder is created if
    // missing, so the dialog can open in it.
    const QString carpeta = dir_export.isEmpty() ? QDir::currentPath() : dir_export;
    QDir().mkpath(carpeta);
    for (;;) {
        QString fichero;
        DialogoGuardarFichero(propietario, TextoTraducido(QStringLiteral("Fichero para la exportación")), carpeta, fichero, propuesto, filtro);
        if (fichero.isEmpty())
            return {};
        const QFileInfo fi(fichero);
        // Replaces whatever follows the last dot with the destination's own extension:
        // "turnos.txt" chosen for Excel becomes "turnos.xlsx". This comes before the existence
        // check, so the overwrite question is about the file that will really be written.
        fichero = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + extension;
        if (!QFileInfo::exists(fichero))
            return fichero;
        // Any answer other than 6 abandons the export instead of asking for another name.
        if (MostrarMensaje(TextoTraducido(QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?")), 1, 3) != 6)
            return {};
        // The old file stays until the new one is complete: a failed export
        // must not lose both.
        if (imphor_Sobrescribible(fichero))
            return fichero;
        MostrarMensaje(TextoTraducido(QStringLiteral("No se puede sobrescribir el fichero.\rPosiblemente esté siendo utilizado.\r\r"
                                                     "Cierre cualquier aplicación que lo tenga abierto,\ro seleccione otro nombre.")),
                       3, 0);
        // Goes round again with the refused name proposed, so the user can close the program
        // holding the file and retry, or type another name.
        propuesto = QFileInfo(fichero).fileName();
    }
}

void ImprimirHorarios(QWidget* propietario, bool hayDatos, const QDateTime& desde, const QDateTime& hasta)
{
    const QString sinDatos = TextoTraducido(QStringLiteral("No hay datos para listar."));
    if (!hayDatos) {
        MostrarMensaje(sinDatos, 0, 0);
        return;
    }
    Tformimprimir_horarios f(propietario);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    OpcionesInformeHorario op = f.Opciones();
    op.desde = desde;
    op.hasta = hasta;
    const int destino = f.Destino();
    QString fichero;
    // The file is settled before any reading, so backing out here costs no wait.
    if (destino != kDestinoInforme) {
        fichero = ElegirFicheroHorarios(propietario, destino);
        if (fichero.isEmpty())
            return;
    }
    if (destino == kDestinoInforme) {
        // Loaded here, before the worker starts, so the thread finds it ready in op.
        op.logo = LogoInformes();
        // Read on a thread and a connection of its own; "Cancelar" stops
        // it and nothing is shown.
        std::unique_ptr<TInformeHorario> informe;
        try {
            std::shared_ptr<TTablaHorario> filas;
            // The lambda holds op and filas by reference, so both have to outlive the worker;
            // filas is used only once the call has returned true. False ends the function with no
            // further message.
            if (!LeerInformeEnHilo(propietario, QStringLiteral("Leyendo horarios"), QSqlDatabase(),
                                   [&op, &filas](QSqlDatabase trabajo, QSqlDatabase, const AvanceHilo& avance) {
                                       filas = LeerInformeHorario(op, trabajo, avance);
                                   }))
                return;
            informe = std::make_unique<TInformeHorario>(op, filas);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + QString::fromUtf8(e.what()));
            return;
        }
        // hayDatos spoke for the window's data as a whole; the chosen listing can still come out
        // empty, and that is known only after reading.
        if (informe->filas() == 0) {
            MostrarMensaje(sinDatos, 0, 0);
            return;
        }
        // The preview has its own handler, so a failure while showing the report is reported here
        // and does not reach the calling window.
        try {
            MostrarVistaPreviaModal(informe->motor(), propietario);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + QString::fromUtf8(e.what()));
        }
        return;
    }
    // The rows are read on a thread and a connection of their own, as the
    // report's; the file is written here once they are all in.
    bool escrito = false;
    try {
        std::shared_ptr<TTablaHorario> filas;
        if (!LeerInformeEnHilo(propietario, QStringLiteral("Leyendo horarios"), QSqlDatabase(),
                               [&op, &filas](QSqlDatabase trabajo, QSqlDatabase, const AvanceHilo&) {
                                   filas = LeerListadoHorario(op, trabajo);
                               }))
            return;
        // Set after the reading, so it covers just the writing. If the writing throws, it is
        // destroyed before the handler runs, and the error message appears with the normal cursor.
        imphor_CursorEspera cursor;
        escrito = EscribirListadoHorario(op, destino, fichero, *filas);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + e.texto());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + QString::fromUtf8(e.what()));
    }
    // escrito stays false after an exception, so a failed export is not opened.
    // AbrirFicheroExportado is tested first because it may be unset; the file is then left written
    // but not opened.
    if (escrito && AbrirFicheroExportado)
        AbrirFicheroExportado(fichero);
}
