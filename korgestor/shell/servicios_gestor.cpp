#include "korgestor/shell/servicios_gestor.h"

#include "korgestor/services/form_servicio_br.h"
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTreeView>

#include <cmath>
#include <exception>

namespace gestor {

namespace {

QString TrServicios(const char* texto)
{
    return TextoTraducido(QString::fromUtf8(texto));
}

QString MotivoServicios(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

QString FlagServicios(bool b)
{
    return b ? QStringLiteral("T") : QStringLiteral("F");
}

QVariant HoraServicios(const QTime& t)
{
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QTime));
}

QString FechaVisibleServicios(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The first "%s" of the text gets `a`, the next one after it `b`; a "%s"
// inside `a` stays as it is.
QString Reemplazar2Servicios(QString plantilla, const QString& a, const QString& b)
{
    const int i = plantilla.indexOf(QStringLiteral("%s"));
    if (i >= 0)
        plantilla.replace(i, 2, a);
    const int j = plantilla.indexOf(QStringLiteral("%s"), i >= 0 ? i + a.size() : 0);
    if (j >= 0)
        plantilla.replace(j, 2, b);
    return plantilla;
}

// "Error al grabar dia %s\rMotivo: %s" with the weekday and the database's reason.
QString ErrorGrabarDiaServicios(int dia, const QString& motivo)
{
    return Reemplazar2Servicios(TrServicios("Error al grabar dia %s\rMotivo: %s"), QString::number(dia), motivo);
}

// A failure before a weekday's row is posted: the whole definition is undone.
struct FalloPrevioServicios {
    QString motivo;
};

class EscritorDefinicion {
public:
    EscritorDefinicion(QSqlDatabase db, const DefinicionServicio& d, const DestinoGuardado& destino)
        : db_(db), d_(d), destino_(destino)
    {
        op_ = destino.operacion;
        mant_ = op_ == OperacionServicio::CrearMant || op_ == OperacionServicio::EditarMant;
        edicion_ = op_ == OperacionServicio::EditarSeg || op_ == OperacionServicio::EditarMant;
    }

    ResultadoGuardado escribir();

private:
    int localizar(int dia);
    int escribirFila(int dia, int id);
    void escribirDependientes(int dia, int id);
    void mensajeTelefono(const QString& tel, const QString& motivo);
    void mensajeDia(int dia, const DiaDefinicion& x, const QString& motivo);
    void mensajePosteo(int dia, const QString& motivo);

    QSqlDatabase db_;
    const DefinicionServicio& d_;
    DestinoGuardado destino_;
    OperacionServicio op_;
    bool mant_ = false;
    bool edicion_ = false;
    bool conInheritcal_ = false;
    int grupo_ = 0;
};

int EscritorDefinicion::localizar(int dia)
{
    // A lone row whose daysgroup is below 1 is its own group.
    const QVariant v = ValorUnico(db_,
                                  QStringLiteral("select service\nfrom br_services\nwhere client = ?\nand wday = ?\n"
                                                 "and (daysgroup = ? or (service = ? and coalesce(daysgroup, 0) < 1))"),
                                  {d_.cliente, dia, grupo_, grupo_});
    return v.isValid() && !v.isNull() ? v.toInt() : 0;
}

int EscritorDefinicion::escribirFila(int dia, int id)
{
    const bool unaFecha = mant_ && d_.unaFecha;
    QStringList cols;
    QVariantList vals;
    const auto col = [&](const char* c, const QVariant& v) {
        cols << QString::fromLatin1(c);
        vals << v;
    };
    col("client", d_.cliente);
    col("wday", unaFecha ? 0 : dia);
    if (mant_)
        col("wdate", unaFecha ? QVariant(d_.fecha) : QVariant(QMetaType(QMetaType::QDate)));
    col("clientname", d_.clientname.left(60));
    col("servname", d_.servname.left(60));
    col("days", unaFecha ? 0 : d_.dias);
    // A new definition's first row gets its own id as group just below.
    col("daysgroup", unaFecha && edicion_ ? 0 : grupo_);
    col("hini", d_.hini);
    col("hend", d_.hend);
    col("night", FlagServicios(d_.night));
    col("elap", d_.elap);
    col("mode", mant_ ? -1 : d_.mode);
    col("interval", mant_ ? 0 : d_.interval);
    if (!mant_ && d_.inimargin)
        col("inimargin", *d_.inimargin);
    col("reqmax", mant_ ? 0 : d_.reqmax);
    col("reqsep", mant_ ? 0 : d_.reqsep);
    const bool fin = !mant_ && d_.endmargin > 0;
    col("endmargin", fin ? d_.endmargin : 0);
    col("endall", FlagServicios(fin && d_.endall));
    col("endalert", FlagServicios(fin && d_.endalert));
    col("ncorder", FlagServicios(!mant_ && d_.ncorder));
    col("ncsep", !mant_ && d_.ncorder ? d_.ncsep : 0);
    col("bractive", FlagServicios(d_.bractive));
    col("cpos", FlagServicios(!mant_ && d_.cpos));
    col("endreport", FlagServicios(!mant_ && d_.endreport));
    col("endrecipients", mant_ ? QString() : d_.endrecipients.left(500));
    col("zone", d_.zone.isNull() || !d_.zone.isValid() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(d_.zone.toString()));
    if (conInheritcal_)
        col("inheritcal", FlagServicios(d_.inheritcal));
    if (mant_) {
        if (!edicion_)
            col("disabled", QStringLiteral("F"));
        col("lh", HoraServicios(d_.lh.isValid() ? d_.lh : d_.hend));
        col("lhc", QVariant(QMetaType(QMetaType::QTime)));
        col("identoper", d_.identoper);
        col("allops", FlagServicios(d_.allops));
    }
    if (id > 0) {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral(" = ?");
        vals << id;
        Ejecutar(db_, QStringLiteral("update br_services set\n") + sets.join(QStringLiteral(",\n")) + QStringLiteral("\nwhere service = ?"), vals);
        return id;
    }
    QStringList marcas;
    for (int k = 0; k < cols.size(); ++k)
        marcas << QStringLiteral("?");
    QSqlQuery q = Ejecutar(db_,
                           QStringLiteral("insert into br_services (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")\nvalues (")
                               + marcas.join(QStringLiteral(", ")) + QStringLiteral(")\nreturning service"),
                           vals);
    if (!q.next() || q.value(0).toInt() <= 0)
        throw ErrorBaseDatos(QStringLiteral("insert into br_services: no service returned"));
    const int nuevo = q.value(0).toInt();
    if (grupo_ == 0 && !(unaFecha && edicion_)) {
        grupo_ = nuevo;
        Ejecutar(db_, QStringLiteral("update br_services set daysgroup = service where service = ?"), {nuevo});
    }
    return nuevo;
}

void EscritorDefinicion::mensajeTelefono(const QString& tel, const QString& motivo)
{
    const QString t = Reemplazar2Servicios(TrServicios("Error al clonar teléfono %s.\rMotivo: %s"), tel, motivo);
    if (op_ == OperacionServicio::CrearMant)
        AlertaProgramacion(t);
    else
        MostrarMensaje(t, 3, 0);
}

void EscritorDefinicion::mensajeDia(int dia, const DiaDefinicion& x, const QString& motivo)
{
    const QString fecha = FechaVisibleServicios(x.cdate);
    const QString insertar = TrServicios("Error al insertar día %s");
    switch (op_) {
    case OperacionServicio::CrearSeg:
        MostrarMensaje(QStringLiteral("CrearServicioSeg->tDias: ") + ErrorGrabarDiaServicios(dia, motivo), 3, 0);
        break;
    case OperacionServicio::EditarSeg:
        MostrarMensaje(QStringLiteral("EditarServicioSeg: ") + QString(insertar).replace(QStringLiteral("%s"), fecha), 3, 0);
        break;
    case OperacionServicio::CrearMant:
        MostrarMensaje(QString(insertar).replace(QStringLiteral("%s"), fecha), 3, 0);
        break;
    case OperacionServicio::EditarMant:
        MostrarMensaje(QStringLiteral("EditarServicioMant.tDias: ") + TrServicios("Error al insertar día ") + fecha + QStringLiteral(".\r") + motivo, 3, 0);
        break;
    }
}

void EscritorDefinicion::mensajePosteo(int dia, const QString& motivo)
{
    const QString base = ErrorGrabarDiaServicios(dia, motivo);
    switch (op_) {
    case OperacionServicio::CrearSeg:
        MostrarMensaje(QStringLiteral("CrearServicioSeg: ") + base, 3, 0);
        break;
    case OperacionServicio::EditarSeg:
        MostrarMensaje(QStringLiteral("EditarServicioSeg: ") + base, 3, 0);
        break;
    case OperacionServicio::CrearMant:
        MostrarMensaje(base, 3, 0);
        break;
    case OperacionServicio::EditarMant:
        MostrarMensaje(QStringLiteral("EditarServicioMant (3): ") + base, 3, 0);
        break;
    }
}

void EscritorDefinicion::escribirDependientes(int dia, int id)
{
    const int infotype = (d_.notificarInicios ? 1 : 0) + (d_.notificarContactos ? 2 : 0);
    for (const TelefonoDefinicion& t : d_.telefonos) {
        try {
            Ejecutar(db_,
                     QStringLiteral("insert into br_tels (service, tel, telname, contact, initial, advice, info, commtype, ncorder, infotype)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, t.tel, t.telname.left(20), FlagServicios(t.contact), FlagServicios(t.initial), FlagServicios(t.advice),
                      FlagServicios(t.info), t.commtype, t.ncorder, !mant_ && t.info ? infotype : 0});
        } catch (const std::exception& e) {
            mensajeTelefono(t.tel, MotivoServicios(e));
        }
    }
    if (!mant_)
        for (const PuntoDefinicion& p : d_.puntos) {
            try {
                Ejecutar(db_, QStringLiteral("insert into br_buttons (service, button, buttonname)\nvalues (?, ?, ?)"),
                         {id, p.button, p.buttonname.left(60)});
            } catch (const std::exception&) {
                MostrarMensaje(TrServicios("Error al insertar punto %s").replace(QStringLiteral("%s"), p.buttonname), 3, 0);
            }
        }
    for (const DiaDefinicion& x : d_.diasCalendario) {
        try {
            const bool alt = x.mode == 1;
            Ejecutar(db_,
                     QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, x.cyear, x.cdate, x.type, x.comment.left(20), x.mode, alt ? HoraServicios(x.althini) : HoraServicios(QTime()),
                      alt ? HoraServicios(x.althend) : HoraServicios(QTime())});
        } catch (const std::exception& e) {
            mensajeDia(dia, x, MotivoServicios(e));
        }
    }
    if (mant_ && d_.identoper > 0 && !d_.operarios.isEmpty()) {
        const QString sql = QStringLiteral("insert into br_ops (service, tel, term, op, lh, elap)\nvalues (?, ?, ?, ?, ?, ?)");
        for (const OperarioDefinicion& o : d_.operarios) {
            if (o.op <= 0)
                continue;
            // A worker without phone or terminal is stored with '0' in its place.
            const QVariantList vals{id,
                                    o.tel.isEmpty() ? QStringLiteral("0") : o.tel,
                                    o.term.isEmpty() ? QStringLiteral("0") : o.term,
                                    o.op,
                                    HoraServicios(o.lh.isValid() ? o.lh : QTime(0, 0)),
                                    std::round(o.elap * 10000.0) / 10000.0};
            try {
                Ejecutar(db_, sql, vals);
            } catch (const std::exception& e) {
                if (op_ == OperacionServicio::EditarMant) {
                    QStringList v;
                    for (const QVariant& x : vals)
                        v << x.toString();
                    AlertaProgramacion(QStringLiteral("EditarServicioMant: ") + MotivoServicios(e) + QStringLiteral("\r\r") + sql
                                       + QStringLiteral("\r") + v.join(QStringLiteral(", ")));
                } else {
                    MostrarMensaje(QStringLiteral("CrearServicioMant->tDias: ") + ErrorGrabarDiaServicios(dia, MotivoServicios(e)), 3, 0);
                }
            }
        }
    }
}

ResultadoGuardado EscritorDefinicion::escribir()
{
    ResultadoGuardado r;
    const bool unaFecha = mant_ && d_.unaFecha;
    grupo_ = edicion_ ? destino_.grupo : 0;
    try {
        conInheritcal_ = ExisteCampo(db_, QStringLiteral("br_services"), QStringLiteral("inheritcal"));
        Transaccion t(db_);
        for (int dia = 1; dia <= 7; ++dia) {
            const bool marcado = unaFecha ? dia == 1 : (d_.dias & BitDia(dia)) != 0;
            if (unaFecha && dia > 1)
                break;
            int id = 0;
            try {
                if (!marcado) {
                    if (edicion_) {
                        const int viejo = localizar(dia);
                        if (viejo > 0)
                            Ejecutar(db_, QStringLiteral("delete from br_services where service = ?"), {viejo});
                    }
                    continue;
                }
                Ejecutar(db_, QStringLiteral("savepoint guardar_dia_servicio"));
                if (edicion_) {
                    id = unaFecha ? destino_.servicioEditado : localizar(dia);
                    if (id > 0) {
                        Ejecutar(db_, QStringLiteral("delete from br_tels where service = ?"), {id});
                        Ejecutar(db_, QStringLiteral("delete from br_buttons where service = ?"), {id});
                        if (mant_)
                            Ejecutar(db_, QStringLiteral("delete from br_ops where service = ?"), {id});
                        Ejecutar(db_, QStringLiteral("delete from days_br where code = ?"), {id});
                    }
                }
            } catch (const std::exception& e) {
                throw FalloPrevioServicios{MotivoServicios(e)};
            }
            try {
                id = escribirFila(dia, id);
            } catch (const std::exception& e) {
                // This weekday is left as it was; the others go on.
                try {
                    Ejecutar(db_, QStringLiteral("rollback to savepoint guardar_dia_servicio"));
                } catch (const std::exception& e2) {
                    throw FalloPrevioServicios{MotivoServicios(e2)};
                }
                mensajePosteo(dia, MotivoServicios(e));
                continue;
            }
            escribirDependientes(dia, id);
            r.ids << id;
            r.ultimoId = id;
        }
        t.confirmar();
        r.confirmado = true;
    } catch (const FalloPrevioServicios& f) {
        r = {};
        if (op_ == OperacionServicio::CrearMant)
            AlertaProgramacion(QStringLiteral("Error en bucle qServiciosCli:\r") + f.motivo);
        else
            MostrarMensaje(f.motivo, 3, 0);
    } catch (const std::exception& e) {
        r = {};
        MostrarMensaje(MotivoServicios(e), 3, 0);
    }
    return r;
}

int DiaSemanaSeleccionadoServicios(const TFormMain& main)
{
    const QModelIndex i = main.arbol_dias->currentIndex();
    if (!i.isValid())
        return 1;
    const QModelIndex dia = i.parent().isValid() ? i.parent() : i;
    const int d = dia.data(TFormMain::RolCodigo).toInt();
    return d >= 1 && d <= 7 ? d : 1;
}

void PrepararAsistenteBRServicios(TFormServicioBR& f)
{
    f.Imprimir = [](const QString& titulo, const QStringList& lineas) { ImprimirTexto(titulo, lineas); };
    f.RestaurarValores(TFormMain::RutaIniPrograma());
}

}  // namespace

ResultadoGuardado GuardarDefinicionServicio(QSqlDatabase db, const DefinicionServicio& d, const DestinoGuardado& destino)
{
    EscritorDefinicion e(db, d, destino);
    return e.escribir();
}

ClienteServicio LeerClienteServicio(QSqlDatabase db, int cliente)
{
    ClienteServicio c;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name, brcode, zone, bractive\nfrom clients\nwhere code = ?"), {cliente});
    if (q.next()) {
        c.code = q.value(0).toInt();
        c.name = TextoBD(q.value(1));
        c.brcode = TextoBD(q.value(2));
        c.zone = q.value(3);
        c.bractive = BooleanoBD(q.value(4));
    }
    return c;
}

QString EtiquetaClienteServicio(const QString& nombre, const QString& brcode)
{
    return brcode.trimmed().isEmpty() ? nombre : nombre + QStringLiteral(" [") + brcode + QStringLiteral("]");
}

DefinicionServicio LeerFilaServicio(QSqlDatabase db, int servicio)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select *\nfrom br_services\nwhere service = ?"), {servicio});
    if (!q.next())
        throw ErrorBaseDatos(TrServicios("No se encuentra el servicio %s.").replace(QStringLiteral("%s"), QString::number(servicio)));
    const QSqlRecord rec = q.record();
    const auto v = [&](const char* c) {
        const int i = rec.indexOf(QString::fromLatin1(c));
        return i >= 0 ? q.value(i) : QVariant();
    };
    const auto hay = [&](const char* c) { return rec.indexOf(QString::fromLatin1(c)) >= 0; };
    DefinicionServicio d;
    d.servicio = v("service").toInt();
    d.wday = v("wday").toInt();
    d.daysgroup = v("daysgroup").toInt();
    d.bractive = BooleanoBD(v("bractive"));
    d.cliente = v("client").toInt();
    d.clientname = TextoBD(v("clientname"));
    d.zone = v("zone");
    d.servname = TextoBD(v("servname"));
    d.dias = v("days").toInt();
    d.fecha = v("wdate").isNull() ? QDate() : v("wdate").toDate();
    d.unaFecha = d.dias == 0 && d.fecha.isValid();
    d.hini = v("hini").toTime();
    d.hend = v("hend").toTime();
    d.night = BooleanoBD(v("night"));
    d.elap = v("elap").toDouble();
    d.mode = v("mode").isNull() ? -1 : v("mode").toInt();
    d.interval = v("interval").toInt();
    d.inimargin = v("inimargin").toInt();
    d.reqmax = v("reqmax").toInt();
    d.reqsep = v("reqsep").toInt();
    d.endmargin = v("endmargin").toInt();
    d.endall = BooleanoBD(v("endall"));
    d.endalert = BooleanoBD(v("endalert"));
    d.ncorder = BooleanoBD(v("ncorder"));
    d.ncsep = v("ncsep").toInt();
    d.cpos = BooleanoBD(v("cpos"));
    d.endreport = BooleanoBD(v("endreport"));
    d.endrecipients = TextoBD(v("endrecipients"));
    d.tieneInheritcal = hay("inheritcal");
    d.inheritcal = BooleanoBD(v("inheritcal"));
    d.oltamar = hay("identoper");
    d.lh = v("lh").isNull() ? QTime() : v("lh").toTime();
    d.identoper = v("identoper").toInt();
    d.allops = hay("allops") ? BooleanoBD(v("allops")) : true;
    return d;
}

int GrupoCargaServicio(const DefinicionServicio& fila, bool edicion)
{
    if (edicion)
        return fila.daysgroup >= 1 ? fila.daysgroup : fila.servicio;
    return fila.daysgroup;
}

void CargarAsistenteBR(TFormServicioBR& f, const DefinicionServicio& fila, const ClienteServicio& cliente, bool edicion)
{
    f.servicio = fila.servicio;
    f.cliente = edicion ? fila.cliente : cliente.code;
    f.label_cliente->setText(EtiquetaClienteServicio(edicion ? fila.clientname : cliente.name, cliente.brcode));
    f.grupo = GrupoCargaServicio(fila, edicion);
    f.nombre->setText(fila.servname);
    f.dias = qint16(fila.dias);
    f.hora_ini->setTime(fila.hini);
    f.hora_fin->setTime(fila.hend);
    f.noche = fila.night;
    f.duracion->setTime(QTime(0, 0).addMSecs(int(std::lround(fila.elap / 24.0 * 86400000.0)) % 86400000));
    {
        const QSignalBlocker b1(f.Check_nocontrol);
        const QSignalBlocker b2(f.Check_interv);
        const QSignalBlocker b3(f.Check_fijo);
        f.Check_nocontrol->setChecked(fila.mode == -1);
        f.Check_interv->setChecked(fila.mode == 0);
        f.Check_fijo->setChecked(fila.mode == 1);
    }
    f.interv_pasados->setValue(fila.interval);
    f.interv_fijo->setValue(fila.interval);
    f.margen->setValue(fila.inimargin.value_or(0));
    f.margenfin->setValue(fila.endmargin);
    f.Check_margenfin->setChecked(fila.endmargin > 0);
    {
        // The boxes are set as stored, without their handlers.
        const QSignalBlocker b1(f.Check_fin_todos);
        const QSignalBlocker b2(f.Check_fin_iniciales);
        const QSignalBlocker b3(f.Check_orden_nc);
        f.Check_fin_todos->setChecked(fila.endall);
        f.Check_fin_iniciales->setChecked(!fila.endall);
        f.check_fin_alerta->setChecked(fila.endalert);
        f.Check_orden_nc->setChecked(fila.ncorder);
    }
    f.max_avisos->setValue(fila.reqmax);
    f.sep_pet->setEnabled(true);
    f.grupo_peticiones->setEnabled(fila.mode != -1);
    f.sep_pet->setValue(fila.reqsep);
    f.sep_orden_nc->setValue(fila.ncsep);
    f.Check_informe->setChecked(fila.endreport);
    f.emails_informe->setText(fila.endrecipients);
    if (edicion)
        f.check_calend_cliente->setChecked(fila.tieneInheritcal && fila.inheritcal);
}

DefinicionServicio DefinicionDesdeAsistenteBR(const TFormServicioBR& f, const ClienteServicio& cliente)
{
    DefinicionServicio d;
    d.servicio = f.servicio;
    d.cliente = f.cliente > 0 ? f.cliente : cliente.code;
    d.clientname = cliente.name;
    d.zone = cliente.zone;
    d.servname = f.nombre->text();
    d.dias = f.dias;
    d.hini = f.hora_ini->time();
    d.hend = f.hora_fin->time();
    d.night = f.noche;
    d.elap = f.duracion->time().msecsSinceStartOfDay() / 3600000.0;
    if (f.Check_fijo->isChecked()) {
        d.mode = 1;
        d.interval = f.interv_fijo->value();
    } else if (f.Check_interv->isChecked()) {
        d.mode = 0;
        d.interval = f.interv_pasados->value();
    } else {
        d.mode = -1;
        d.interval = 0;
    }
    d.inimargin = f.margen->value();
    d.reqmax = f.max_avisos->value();
    d.reqsep = f.sep_pet->value();
    if (f.Check_margenfin->isChecked()) {
        d.endmargin = f.margenfin->value();
        d.endall = f.Check_fin_todos->isChecked();
        d.endalert = f.check_fin_alerta->isChecked();
    }
    d.ncorder = f.Check_orden_nc->isChecked();
    d.ncsep = d.ncorder ? f.sep_orden_nc->value() : 0;
    d.cpos = !f.tPuntos.isEmpty();
    d.endrecipients = f.emails_informe->text();
    d.endreport = f.Check_informe->isChecked() && !d.endrecipients.isEmpty();
    d.inheritcal = f.check_calend_cliente->isEnabled() && f.check_calend_cliente->isChecked();
    d.notificarInicios = f.Check_inicio->isChecked();
    d.notificarContactos = f.Check_contactos->isChecked();
    d.telefonos = f.tTelefonos;
    d.puntos = f.tPuntos;
    d.diasCalendario = f.tDias;
    return d;
}

int EliminarServicioBD(QSqlDatabase db, int servicio, int grupo, bool todoElGrupo)
{
    Transaccion t(db);
    int n = 0;
    if (todoElGrupo && grupo >= 1) {
        n = Ejecutar(db, QStringLiteral("delete from br_services where daysgroup = ?"), {grupo}).numRowsAffected();
    } else {
        n = Ejecutar(db, QStringLiteral("delete from br_services where service = ?"), {servicio}).numRowsAffected();
        if (grupo >= 1) {
            int suma = 0;
            QSqlQuery q = Ejecutar(db, QStringLiteral("select wday\nfrom br_services\nwhere daysgroup = ?\norder by wday"), {grupo});
            while (q.next())
                if (q.value(0).toInt() >= 1)
                    suma += BitDia(q.value(0).toInt());
            Ejecutar(db, QStringLiteral("update br_services\nset days = ?\nwhere daysgroup = ?"), {suma, grupo});
        }
    }
    t.confirmar();
    return n;
}

// ---- The main window's operations ------------------------------------------------------

void CrearServicioSeg(TFormMain& main)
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
    ResultadoGuardado r;
    {
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        f.cliente = c.code;
        f.label_cliente->setText(EtiquetaClienteServicio(c.name, c.brcode));
        f.nombre->setText(TrServicios("Servicio sin nombre"));
        f.dias = qint16(BitDia(DiaSemanaSeleccionadoServicios(main)));
        if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
            DefinicionServicio d = DefinicionDesdeAsistenteBR(f, c);
            d.bractive = main.interr_cliente->isChecked();
            r = GuardarYAvisarServicio(main, db, d, {OperacionServicio::CrearSeg, 0, 0});
        }
    }
    main.RefrescarArbol(cli, r.ultimoId, QString());
}

ResultadoGuardado GuardarYAvisarServicio(TFormMain& main, QSqlDatabase db, const DefinicionServicio& d,
                                         const DestinoGuardado& destino)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoGuardado r = GuardarDefinicionServicio(db, d, destino);
    QApplication::restoreOverrideCursor();
    // KorCentral reads the new rows only once they are committed.
    if (r.confirmado) {
        main.AvisarRefrescoControl();
        main.ForzarProcesoControl();
    }
    return r;
}

bool LeerServicioParaEditar(TFormMain& main, QSqlDatabase db, int servicio, DefinicionServicio& fila, ClienteServicio& c)
{
    try {
        fila = LeerFilaServicio(db, servicio);
        c = LeerClienteServicio(db, main.ClienteActual());
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    return true;
}

void EditarServicioSeg(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    DefinicionServicio fila;
    ClienteServicio c;
    if (!LeerServicioParaEditar(main, db, servicio, fila, c))
        return;
    ResultadoGuardado r;
    {
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        CargarAsistenteBR(f, fila, c, true);
        f.Label21->setText(TrServicios("Edición de servicio en el cliente"));
        f.BFinalizar->setText(TrServicios("Guardar"));
        if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
            DefinicionServicio d = DefinicionDesdeAsistenteBR(f, c);
            d.cliente = fila.cliente;
            d.bractive = fila.bractive || main.interr_cliente->isChecked();
            r = GuardarYAvisarServicio(main, db, d, {OperacionServicio::EditarSeg, GrupoCargaServicio(fila, true), servicio});
        }
    }
    main.RefrescarArbol(fila.cliente, r.ultimoId > 0 ? r.ultimoId : servicio, QString());
}

void ResumenServicioSeg(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    try {
        const DefinicionServicio fila = LeerFilaServicio(db, servicio);
        const ClienteServicio c = LeerClienteServicio(db, main.ClienteActual());
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        // A viewer: the summary page only, closed with "Salir".
        f.setWindowTitle(f.label_resumen->text());
        f.BAnterior->hide();
        f.BSiguiente->hide();
        f.BFinalizar->hide();
        f.BCancelar->setText(main.BSalir->text());
        CentrarControl(f.BCancelar);
        CargarAsistenteBR(f, fila, c, false);
        f.FormShow();
        f.paginas->setCurrentIndex(TFormServicioBR::PagResumen - 1);
        f.BSiguienteClick();
        ServicioDialogos::actual().ejecutar(f);
    } catch (const std::exception& e) {
        MostrarMensaje(MotivoServicios(e), 3, 0);
    }
}

void BEliminaServClick(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int cli = main.ClienteActual();
    const int servicio = main.ServicioActual();
    if (cli <= 0 || servicio <= 0)
        return;
    try {
        const ClienteServicio c = LeerClienteServicio(db, cli);
        if (!c.brcode.isEmpty()) {
            if (!ComprobarAccesoAdministradorGestor(true)) {
                MostrarMensaje(TrServicios("No se permite eliminar un servicio de otra delegación.\r\nDebe ser eliminado en el origen, y "
                                           "posteriormente sus datos re-importados."),
                               1, 0);
                return;
            }
            MostrarMensaje(TrServicios("Aviso importante:\rLas modificaciones que haga en los clientes y servicios de otra\rdelegación "
                                       "serán sobrescritos en cuanto haga una nueva importación\rde servicios de dicha delegación."),
                           0, 0);
        } else if (!ComprobarAccesoAdministradorGestor(false)) {
            return;
        }
        const DefinicionServicio fila = LeerFilaServicio(db, servicio);
        int borrados = 0;
        if (fila.daysgroup >= 1) {
            const int resp = MostrarMensaje(TrServicios("Este servicio fue creado en conjunto para varios días de la semana.\r\rPuede "
                                                        "eliminar todos los servicios que formen parte del conjunto, o puede eliminar "
                                                        "sólamente el seleccionado.\r\r¿Desea eliminar todos los servicios del conjunto?"),
                                            1, 2);
            if (resp == 6)
                borrados = EliminarServicioBD(db, fila.servicio, fila.daysgroup, true);
            else if (resp == 7)
                borrados = EliminarServicioBD(db, fila.servicio, fila.daysgroup, false);
            else
                return;
        } else {
            const QString que = NombreDiaSemana(fila.wday) + QStringLiteral(": ") + fila.servname;
            if (MostrarMensaje(Reemplazar2Servicios(TrServicios("¿Desea eliminar el servicio \"%s\" del cliente \"%s\"?"), que, fila.clientname), 1, 1)
                != 6)
                return;
            borrados = EliminarServicioBD(db, fila.servicio, 0, false);
        }
        if (borrados > 0)
            main.RefrescarArbol(cli, servicio, QString());
    } catch (const std::exception& e) {
        MostrarMensaje(MotivoServicios(e), 3, 0);
    }
}

}  // namespace gestor
