// Caller contacts: a guard or a worker reports by calling a terminal (or
// sending it an SMS) from a phone that a service lists as a contact phone.
// The terminal finds the service that the phone may contact now and books the
// contact as the engine books a reading at a control point: on KORSEC through
// the engine's own security steps with the call as their front end; on
// KORMANT as a presence, identifying the worker and storing a presence
// reading that KorMant analyses. Everything runs on the terminal's thread and
// connection; every value from outside (the caller's number above all) is
// bound, never written into the statement.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/modem.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QSqlQuery>

namespace central {

namespace {

QString llRecurso(const char* texto) { return TextoTraducido(QString::fromUtf8(texto)); }
QString llDesconocido() { return llRecurso("desconocido"); }


// The virtual reader of a client and the virtual tag of a worker.
constexpr int kDesplazamientoVirtual = 1000000;

bool llEsKormant() { return instalacion.tipodatos.compare(kKormant, Qt::CaseInsensitive) == 0; }

void llSonido(const QString& fichero)
{
    if (fichero.trimmed().isEmpty())
        return;
    const auto& salida = SalidasAlertaMantenimiento().sonido;
    if (salida)
        salida(fichero);
}

}  // namespace

void TModem::FijarLlamante(const QString& telefono, bool datos)
{
    telefono_ = telefono.trimmed();
    datosLlamada_ = datos;
}

void TModem::ProcesarLlamada()
{
    const int s = LocalizarServicio();
    if (s != 0) {
        if (llEsKormant())
            ProcesarContactoMant(s);
        else
            ProcesarContactoSeg(s);
        return;
    }
    ++cuenta_noid_;
    if (!datosLlamada_)
        NuevoEvento(0, 0, telefono_,
                    TextoEventoContacto("Contacto desconocido desde %s.", {llRecurso("teléfono").toLower() + QLatin1Char(' ') + telefono_}),
                    TipoEvento::ContactoDesconocido);
}

int TModem::LocalizarServicio()
{
    if (telefono_.isEmpty())
        return 0;
    const auto a = Ajustes();
    try {
        QSqlQuery q = Ejecutar(DATA(),
                               QStringLiteral("select service, initial, bractive, timestatus from br_getcontact(?, ?, ?, 'T') "
                                              "order by bractive desc, timestatus, status"),
                               {telefono_, a->margen_contacto_ini, a->margen_contacto_fin});
        if (!Siguiente(q))
            return 0;
        const int servicio = q.value(0).toInt();
        return BooleanoBD(q.value(1)) ? servicio : -servicio;
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en LocalizarServicio:\r") + e.texto());
        return 0;
    }
}

void TModem::ProcesarContactoSeg(int s)
{
    const auto a = Ajustes();
    const int servicio = qAbs(s);
    QSqlDatabase db = DATA();
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select clientname from br_services where service = ?"), {servicio});
        if (!Siguiente(q))
            return;
        const QString nombreCliente = TextoBD(q.value(0));
        q.finish();
        llSonido(a->alerta_contacto_wav);
        ++cuenta_contactos_;
        cliente_descarga_ = nombreCliente.isEmpty() ? llDesconocido() : nombreCliente;

        // The engine's steps, with the call as the contact's front end.
        ContextoContacto c;
        c.db = db;
        c.eventos.pausaMs = 50;
        c.eventos.terminal = numeroSIM_;
        FrenteContacto f;
        f.hora = Ahora();
        f.descripcion = llRecurso("teléfono").toLower() + QLatin1Char(' ') + telefono_;
        f.origen = telefono_;
        f.textoPlantilla = telefono_;
        f.noInicial = s < 0;
        f.sinEventoDescarte = datosLlamada_;
        ProcesarContactoSeguridad(c, servicio, f);
    } catch (const std::exception& e) {
        AlertaDesdeHilo(QStringLiteral("Error en ProcesarContactoSeg:\r") + QString::fromUtf8(e.what()));
    }
}

void TModem::ProcesarContactoMant(int s)
{
    const auto a = Ajustes();
    const int servicio = qAbs(s);   // initial and other contact phones alike
    const QDateTime ahora = Ahora();
    QSqlDatabase db = DATA();
    QString nombreOperario = llDesconocido();
    int operario = 0;
    int tipo = 0;   // 0: no event
    QString texto;
    int estado = -1;
    try {
        QSqlQuery qs = Ejecutar(db,
                                QStringLiteral("select service, client, bractive, wday, hini, hend, night, mode, interval, ncorder, "
                                               "cpos, clientname, servname, minpres, identoper, wdate from br_services where service = ?"),
                                {servicio});
        if (!Siguiente(qs))
            return;
        const int cliente = qs.value(1).toInt();
        const bool activo = BooleanoBD(qs.value(2));
        const int diaSemana = qs.value(3).toInt();
        const QTime hini = qs.value(4).toTime();
        QString nombreCliente = TextoBD(qs.value(11));
        QString nombreServicio = TextoBD(qs.value(12));
        const int minpres = qs.value(13).toInt();
        const int identoper = qs.value(14).toInt();
        const QDate wdate = qs.value(15).toDate();
        qs.finish();
        if (nombreCliente.isEmpty())
            nombreCliente = llDesconocido();
        if (nombreServicio.isEmpty())
            nombreServicio = llDesconocido();

        llSonido(a->alerta_contacto_wav);
        ++cuenta_contactos_;
        cliente_descarga_ = nombreCliente;

        const QStringList nombres{nombreServicio, nombreCliente, telefono_};
        bool leidoControl = false;
        QDate fechaControl;
        if (!activo) {
            if (!datosLlamada_) {
                tipo = TipoEvento::ControlPosicion;
                texto = TextoEventoContacto("Contacto de servicio no activo (%s en cliente %s) desde %s", nombres);
            }
        } else if (ModoDiaServicio(servicio, diaSemana, wdate)) {
            if (!datosLlamada_) {
                tipo = TipoEvento::ContactoDiaExcluido;
                texto = TextoEventoContacto("Contacto en día excluido en calendario del servicio %s del cliente %s desde %s.", nombres);
            }
        } else {
            const QDate dia = FechaServicio(diaSemana, wdate, hini).date();
            // Classified by the status read and written only while the row
            // still has it: a contact or an automaton step booked meanwhile
            // is read again and decided anew.
            for (int ronda = 0; ronda < 3; ++ronda) {
                QSqlQuery qc = Ejecutar(db, QStringLiteral("select status, firstcontact, cdate from br_control "
                                                           "where service = ? and cdate = ?"),
                                        {servicio, dia});
                if (!Siguiente(qc)) {
                    AlertaDesdeHilo(QStringLiteral("Servicio %1, día %2:\r\rNo encontrado registro de control.")
                                        .arg(servicio)
                                        .arg(dia.toString(QStringLiteral("dd/MM/yyyy"))));
                    return;
                }
                leidoControl = true;
                estado = qc.value(0).toInt();
                const QDateTime primerContacto = FechaHoraBD(qc.value(1));
                fechaControl = qc.value(2).toDate();
                qc.finish();
                QList<CampoControl> campos;
                tipo = 0;
                if (estado < 3) {
                    tipo = TipoEvento::PrimerContacto;
                    texto = TextoEventoContacto("Primer contacto en servicio %s del cliente %s desde %s", nombres);
                    if (!primerContacto.isValid())
                        campos.append({QStringLiteral("firstcontact"), ahora});
                    campos.append({QStringLiteral("status"), 3});
                } else if (estado == 3 || estado == 4) {
                    texto = TextoEventoContacto("Contacto en servicio %s del cliente %s desde %s", nombres);
                    if (primerContacto.isValid() && SumarSegundos(primerContacto, qint64(minpres) * 60) > ahora) {
                        tipo = TipoEvento::PrimerContacto;   // a repeated arrival
                    } else {
                        tipo = TipoEvento::Contacto;
                        campos.append({QStringLiteral("lastcontact"), ahora});
                    }
                }
                if (campos.isEmpty())
                    break;
                try {
                    if (ActualizarEstadoControl(db, servicio, estado, campos, fechaControl) > 0) {
                        PedirAVentana(PeticionVentana::ActPant);
                        break;
                    }
                } catch (const ErrorBaseDatos& e) {
                    AlertaDesdeHilo(QStringLiteral("Error en update de qControl en ProcesarContactoMant: ") + e.texto());
                    break;
                }
            }
        }
        if (tipo == 0)
            return;

        if (identoper > 0) {
            try {
                operario = BuscarOperarioServicio(servicio, telefono_, nombreOperario);
                if (operario > 0 && !InsertarRegistroHCO(0, cliente, operario, ahora))
                    AlertaDesdeHilo(QStringLiteral("No se ha podido realizar la inserción el el HCO."));
            } catch (const std::exception& e) {
                AlertaDesdeHilo(QStringLiteral("Error en llamada a BuscarOperarioServicio:\r") + QString::fromUtf8(e.what()));
            }
        }
        texto += QLatin1Char(' ') + llRecurso("Operario") + QStringLiteral(": ") + nombreOperario;

        if (leidoControl) {
            const QString hist = QStringLiteral("update br_hist set lastcontact = ?, contactcount = contactcount + 1 "
                                                "where service = ? and cdate = ? and op = ?");
            try {
                Ejecutar(db, hist, {ahora, servicio, fechaControl, 0});
            } catch (const ErrorBaseDatos&) {
            }
            if (operario > 0) {
                try {
                    Ejecutar(db, hist, {ahora, servicio, fechaControl, operario});
                } catch (const ErrorBaseDatos& e) {
                    AlertaDesdeHilo(QStringLiteral("Error en actualización br_hist para operario %1:\r").arg(operario) + e.texto());
                }
            }
        }
        NuevoEvento(cliente, servicio, telefono_, texto, tipo);
    } catch (const std::exception& e) {
        if (estado >= 0)
            AlertaDesdeHilo(QStringLiteral("Error en ProcesarContactoMant en estado %1: ").arg(estado) + QString::fromUtf8(e.what()));
        else
            AlertaDesdeHilo(QStringLiteral("Error en ProcesarContactoMant:\r") + QString::fromUtf8(e.what()));
    }
}

int TModem::BuscarOperarioServicio(int servicio, const QString& tel, QString& nombre)
{
    nombre = llDesconocido();
    QSqlDatabase db = DATA();
    // The worker listed for the calling phone, or for the terminal called.
    // (While the SIM's own number is unknown only the phone can name him.)
    QSqlQuery q = numeroSIM_.isEmpty()
        ? Ejecutar(db, QStringLiteral("select op from br_ops where service = ? and tel = ?"), {servicio, tel})
        : Ejecutar(db, QStringLiteral("select op from br_ops where service = ? and (tel = ? or term = ?)"),
                   {servicio, tel, numeroSIM_});
    if (!Siguiente(q))
        return 0;
    const int op = q.value(0).toInt();
    q.finish();
    if (op <= 0)
        return 0;
    const QString n = NombreOperario(db, op);
    if (!n.isEmpty())
        nombre = n;
    return op;
}

namespace {

// The number of `campo` ("reader" or "button") that `propietario` ("client"
// or "worker") holds on `dia`: among its assignments up to that day, newest
// first, the first whose number still belongs to it on that day. 0 when none.
// Errors of the first query reach the caller; those of the checks count as
// "not its own".
qint64 llNumeroAsignado(QSqlDatabase db, const QString& propietario, int codigo, const QString& campo, const QDate& dia,
                        QString& sentencia)
{
    sentencia = QStringLiteral("select %1, dtini from assigns where %2 = ? and %1 > 0 and dtini <= ? order by dtini desc")
                    .arg(campo, propietario);
    QList<qint64> candidatos;
    {
        QSqlQuery q = Ejecutar(db, sentencia, {codigo, dia});
        while (Siguiente(q)) {
            const qint64 v = q.value(0).toLongLong();
            if (!candidatos.contains(v))
                candidatos << v;
        }
    }
    const bool esCliente = propietario == QLatin1String("client");
    for (const qint64 v : candidatos) {
        int cliente = 0, operario = 0;
        if (campo == QLatin1String("reader"))
            AsignacionLectorFecha(db, int(v), dia, cliente, operario);
        else
            AsignacionPuntoFecha(db, v, dia, cliente, operario);
        if ((esCliente ? cliente : operario) == codigo)
            return v;
    }
    return 0;
}

}  // namespace

bool TModem::InsertarRegistroHCO(int tipo, int cliente, int operario, const QDateTime& t)
{
    const auto a = Ajustes();
    QSqlDatabase db = DATA();
    const QDate dia = t.date();
    qint64 lector = 0, boton = 0;
    QString sentencia;
    auto fallo = [&sentencia](const QString& error) {
        AlertaDesdeHilo(QStringLiteral("Error en InsertarRegistroHCO:\r") + error + QStringLiteral("\r\r") + sentencia);
        return false;
    };

    // 1 and 2: the client's reader (or its point), created as a virtual one
    // when the client has none.
    const QString campo1 = tipo == 1 ? QStringLiteral("button") : QStringLiteral("reader");
    try {
        const qint64 v = llNumeroAsignado(db, QStringLiteral("client"), cliente, campo1, dia, sentencia);
        if (v == 0) {
            sentencia = QStringLiteral("insert into assigns (client, dtini, %1) values (?, ?, ?)").arg(campo1);
            Ejecutar(db, sentencia, {cliente, dia, qint64(cliente) + kDesplazamientoVirtual});
        }
        (tipo == 1 ? boton : lector) = v != 0 ? v : qint64(cliente) + kDesplazamientoVirtual;
    } catch (const ErrorBaseDatos& e) {
        return fallo(e.texto());
    }

    // 3: the worker's tag (or reader), created as a virtual one when missing.
    const QString campo2 = lector != 0 ? QStringLiteral("button") : QStringLiteral("reader");
    qint64 v2 = 0;
    try {
        v2 = llNumeroAsignado(db, QStringLiteral("worker"), operario, campo2, dia, sentencia);
    } catch (const ErrorBaseDatos&) {
        v2 = 0;
    }
    if (v2 == 0) {
        v2 = qint64(operario) + kDesplazamientoVirtual;
        sentencia = QStringLiteral("insert into assigns (worker, dtini, %1) values (?, ?, ?)").arg(campo2);
        try {
            Ejecutar(db, sentencia, {operario, dia, v2});
        } catch (const ErrorBaseDatos& e) {
            return fallo(e.texto());
        }
    }
    (campo2 == QLatin1String("button") ? boton : lector) = v2;
    if (lector == 0 || boton == 0)
        return false;

    // 4: the reading's UTC time by the computer's zone and summer time.
    const int desfase = a->hora_local - 12 + ((a->cambiar_utc && EsVeranoHL(t)) ? 1 : 0);
    const QDateTime utc = SumarSegundos(t, -qint64(desfase) * 3600);

    // 5 and 6: the shared capture row 0, then the reading.
    try {
        QString serie = instalacion.nserie.trimmed();
        if (serie.isEmpty())
            serie = TextoBD(ValorUnico(db, QStringLiteral("select rseries from getseries"))).trimmed();
        sentencia = QStringLiteral("update or insert into caps (id, datetime, username, machine) "
                                   "values (0, cast('now' as timestamp), ?, ?)");
        Ejecutar(db, sentencia, {kKormant, instalacion.NombrePC});
        sentencia = QStringLiteral("update or insert into hcaps (id, series, reader, localdatetime, rorder, button, datetime, "
                                   "utc, man, rcs) values (0, ?, ?, ?, 0, ?, ?, ?, 'F', ?)");
        Ejecutar(db, sentencia,
                 {serie, int(lector), t, boton, utc, desfase, int(CalcularRCS(serie, int(lector), boton, utc))});
        return true;
    } catch (const ErrorBaseDatos& e) {
        return fallo(e.texto());
    }
}

int TModem::ObtenerDatosPunto(qint64 punto, QString& nombrePunto)
{
    const auto a = Ajustes();
    const DatosPunto p = central::ObtenerDatosPunto(DATA(), punto, a->margen_contacto_ini, a->margen_contacto_fin);
    nombrePunto = p.nombre;
    return p.servicio;
}

void TModem::DefinirRoles(int roles)
{
    if (roles < 0 || roles > 255)
        return;
    roles_ = roles;
    GuardarRolTerminal(false);
    RefrescarDetalle();
}

}  // namespace central
