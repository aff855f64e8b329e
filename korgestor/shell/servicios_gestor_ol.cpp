/*
 * Fills the maintenance service wizard from a stored row, turns its fields back into a service
 * definition, and runs it for creating, editing or viewing a service. Creating and editing save
 * through a callback that runs while the wizard is open, so its result is kept outside the
 * wizard's scope and used afterwards to refresh the tree. An edit also reads a base of the stored
 * rows before the wizard opens, and the save merges against it. The summary uses the same loading
 * code but sets no save callback. Times of day are handled as fractions of a day, while the
 * definition holds durations in hours.
 */
#include "korgestor/shell/servicios_gestor_ol.h"

#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTreeView>

#include <exception>

namespace gestor {

namespace {

QString TrServOL(const char* t) { return TextoTraducido(QString::fromUtf8(t)); }

// Database errors carry their own text; the text of other exceptions is taken as being in the
// local 8-bit encoding.
QString MotivoServOL(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

// The weekday selected in the weekly view (Monday when none).
int DiaSeleccionadoServOL(const TFormMain& main)
{
    const QModelIndex i = main.arbol_dias->currentIndex();
    if (!i.isValid())
        return 1;
    // A row below a weekday counts as its parent, one level up. A code outside 1 to 7 falls back
    // to Monday.
    const QModelIndex dia = i.parent().isValid() ? i.parent() : i;
    const int d = dia.data(TFormMain::RolCodigo).toInt();
    return d >= 1 && d <= 7 ? d : 1;
}

// Fraction of a day: 06:00 is 21600000 ms / 86400000 = 0.25. An invalid time gives 0.
double DiasDeHoraServOL(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0; }

}  // namespace

void PrepararAsistenteOL(TFormServicioOL& f)
{
    f.Imprimir = [](const QString& titulo, const QStringList& lineas) { ImprimirTexto(titulo, lineas); };
    f.ComprobarAdministrador = [] { return ComprobarAccesoAdministradorGestor(false); };
    f.RestaurarAjustes(TFormMain::RutaIniPrograma());
}

// With edicion the client name comes from the stored row, otherwise from the client just read. The
// worker flag and the calendar switch are loaded only for editing.
void CargarAsistenteOL(TFormServicioOL& f, const DefinicionServicio& fila, const ClienteServicio& cliente, bool edicion)
{
    f.servicio = fila.servicio;
    f.cliente = fila.cliente;
    f.label_cliente->setText(EtiquetaClienteServicio(edicion ? fila.clientname : cliente.name, cliente.brcode));
    f.grupo = GrupoCargaServicio(fila, edicion);
    f.nombre->setText(fila.servname);
    if (fila.unaFecha) {
        f.opcion_fecha->setChecked(true);
        f.fecha->setDate(fila.fecha);
        f.dias = 0;
    } else {
        f.opcion_dias->setChecked(true);
        // A summary of a row without a group shows just that row's weekday; other cases show the
        // stored mask.
        f.dias = qint16(!edicion && fila.daysgroup < 1 && fila.wday >= 1 ? BitDia(fila.wday) : fila.dias);
    }
    f.dias_antes = f.dias;
    const QDate hoy = QDate::currentDate();
    f.hora_ini->setDateTime(QDateTime(hoy, fila.hini));
    f.hora_fin->setDateTime(QDateTime(hoy, fila.hend));
    f.noche = fila.night;
    // The expected duration counts only when it fits in the window.
    const double ini = DiasDeHoraServOL(fila.hini);
    const double fin = DiasDeHoraServOL(fila.hend);
    // An end not later than the start means the window crosses midnight: 22:00 to 06:00 gives 1 -
    // 0.9167 + 0.25 = 0.3333, or 8 hours. Equal times give a whole day.
    const double ventana = fila.hend > fila.hini ? fin - ini : 1.0 - ini + fin;
    const double duracion = fila.elap / 24.0;
    // The small margin keeps a duration equal to the window from failing through floating-point
    // rounding.
    f.Check_duracion->setChecked(duracion <= ventana + 1e-9);
    f.duracion->setEnabled(f.Check_duracion->isChecked());
    // Rounded to whole seconds: 1.5 hours is 0.0625 of a day, 5400 s, shown as 01:30. The
    // remainder keeps the value within one day, so 24 hours shows as 00:00.
    f.duracion->setTime(QTime(0, 0).addSecs(int(qRound64(duracion * 86400.0)) % 86400));
    if (fila.lh.isValid())
        f.hora_limite->setDateTime(QDateTime(hoy, fila.lh));
    f.check_hl->setChecked(fila.lh.isValid());
    f.hora_limite->setEnabled(f.check_hl->isChecked());
    // The range check protects the index into rg_opcion; with another value the buttons stay as
    // they were.
    if (fila.identoper >= 0 && fila.identoper <= 3) {
        f.rg_opcion[fila.identoper]->setChecked(true);
        f.BIdentificarOper->setEnabled(fila.identoper > 0);
    }
    if (edicion) {
        f.tagOperarios = fila.identoper > 0 && fila.allops ? 1 : 0;
        f.check_calend_cliente->setChecked(fila.tieneInheritcal && fila.inheritcal);
    }
}

// Reverse of CargarAsistenteOL. Also used to take the base of an edit, so a field converted
// differently here would change both sides of the merge.
DefinicionServicio DefinicionDesdeAsistenteOL(const TFormServicioOL& f, const ClienteServicio& cliente)
{
    DefinicionServicio d;
    d.oltamar = true;
    d.servicio = f.servicio;
    d.cliente = cliente.code > 0 ? cliente.code : f.cliente;
    d.clientname = cliente.name;
    d.zone = cliente.zone;
    d.servname = f.nombre->text();
    d.unaFecha = f.opcion_fecha->isChecked();
    d.fecha = f.fecha->date();
    // A one-date service carries no weekday mask.
    d.dias = d.unaFecha ? 0 : f.DiasMarcados();
    d.hini = f.hora_ini->time();
    d.hend = f.hora_fin->time();
    d.night = f.noche;
    d.elap = DiasDeHoraServOL(f.duracion->time()) * 24.0;
    d.mode = -1;
    d.interval = 0;
    d.inheritcal = f.check_calend_cliente->isEnabled() && f.check_calend_cliente->isChecked();
    // Without a limit of its own, the service takes its end time as the limit.
    d.lh = f.check_hl->isChecked() ? f.hora_limite->time() : f.hora_fin->time();
    const int modo = f.ModoIdentificacion();
    // Identification needs a mode and at least one worker; otherwise it is written as mode 0 for
    // all workers, with an empty list.
    if (modo > 0 && !f.tOperarios.isEmpty()) {
        d.identoper = modo;
        d.allops = f.tagOperarios == 1;
        for (const OperarioAsistente& o : f.tOperarios)
            d.operarios.append({o.tel, o.term, o.op, o.lh, DiasDeHoraServOL(o.elap) * 24.0});
    } else {
        d.identoper = 0;
        d.allops = true;
    }
    d.telefonos = f.tTelefonos;
    d.puntos = f.tPuntos;
    d.diasCalendario = f.tDias;
    return d;
}

void CrearServicioMant(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int cli = main.ClienteActual();
    if (cli <= 0)
        return;
    ClienteServicio c;
    try {
        c = LeerClienteServicio(db, cli);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    // Declared before the wizard because AlGuardar fills it by reference and it is read after the
    // wizard is gone. If nothing is saved, ultimoId stays 0.
    ResultadoGuardado r;
    {
        TFormServicioOL f(&main);
        PrepararAsistenteOL(f);
        f.cliente = c.code;
        f.label_cliente->setText(EtiquetaClienteServicio(c.name, c.brcode));
        f.nombre->setText(TrServOL("Servicio sin nombre"));
        f.dias = qint16(BitDia(DiaSeleccionadoServOL(main)));
        const QDate hoy = QDate::currentDate();
        f.hora_ini->setDateTime(QDateTime(hoy, QTime(0, 0, 0)));
        f.hora_fin->setDateTime(QDateTime(hoy, QTime(23, 59, 59)));
        // Saved while the wizard is still open: a save that does not go
        // through leaves it there with what the operator entered.
        f.AlGuardar = [&] {
            DefinicionServicio d = DefinicionDesdeAsistenteOL(f, c);
            d.bractive = main.interr_cliente->isChecked();
            r = GuardarYAvisarServicio(main, db, d, {OperacionServicio::CrearMant, 0, 0});
            return r.confirmado;
        };
        ServicioDialogos::actual().ejecutar(f);
    }
    main.RefrescarArbol(cli, r.ultimoId, QString());
}

void EditarServicioMant(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    DefinicionServicio fila;
    ClienteServicio c;
    if (!LeerServicioParaEditar(main, db, servicio, fila, c))
        return;
    // Must outlive the wizard: AlCargar writes into it and the save receives its address.
    LecturaServicio leido;
    try {
        leido = LeerBaseServicio(db, fila, true);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    ResultadoGuardado r;
    {
        TFormServicioOL f(&main);
        PrepararAsistenteOL(f);
        CargarAsistenteOL(f, fila, c, true);
        f.Label19->setText(TrServOL("Edición de servicio en el cliente"));
        f.BFinalizar->setText(TrServOL("Guardar"));
        // Takes the base only on the first call. Taking it again after the operator had typed
        // would make those changes look like the values read, and the merge would keep the stored
        // ones.
        f.AlCargar = [&f, &leido, &fila, &c, cargado = false]() mutable {
            if (cargado)
                return;
            cargado = true;
            leido.asistente = BaseAsistente(DefinicionDesdeAsistenteOL(f, c), fila);
        };
        f.AlGuardar = [&] {
            DefinicionServicio d = DefinicionDesdeAsistenteOL(f, c);
            // The service stays with the client of its stored row, whichever client was selected
            // in the main window.
            d.cliente = fila.cliente;
            d.bractive = fila.bractive || main.interr_cliente->isChecked();
            DestinoGuardado destino{OperacionServicio::EditarMant, GrupoCargaServicio(fila, true), servicio};
            destino.leido = &leido;
            r = GuardarYAvisarServicio(main, db, d, destino);
            // Choosing to save nothing over the others' changes ends the edit.
            return r.confirmado || r.cancelado;
        };
        ServicioDialogos::actual().ejecutar(f);
    }
    // When no row was written, the edited service is selected again.
    main.RefrescarArbol(fila.cliente, r.ultimoId > 0 ? r.ultimoId : servicio, QString());
}

void ResumenServicioMant(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    // Catches every standard exception, so a missing row or a failure while filling the wizard is
    // shown as a message too.
    try {
        const DefinicionServicio fila = LeerFilaServicio(db, servicio);
        const ClienteServicio c = LeerClienteServicio(db, main.ClienteActual());
        TFormServicioOL f(&main);
        PrepararAsistenteOL(f);
        // A viewer: the summary page only, closed with "Salir".
        f.setWindowTitle(f.label_resumen->text());
        f.BAnterior->hide();
        f.BSiguiente->hide();
        f.BFinalizar->hide();
        f.BCancelar->setText(main.BSalir->text());
        CentrarControl(f.BCancelar);
        CargarAsistenteOL(f, fila, c, false);
        f.FormShow();
        // Straight to the summary: the checks of the pages before it are the
        // editor's, and a viewer must show any stored row.
        f.IrAPagina(TFormServicioOL::PagResumen);
        ServicioDialogos::actual().ejecutar(f);
    } catch (const std::exception& e) {
        MostrarMensaje(MotivoServOL(e), 3, 0);
    }
}

}  // namespace gestor
