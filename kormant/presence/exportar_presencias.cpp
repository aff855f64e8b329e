#include "kormant/presence/exportar_presencias.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/busquedas_maestras.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace {

const QString kExpservTabla = QStringLiteral("temp_export_serv");
const QString kExpservSeccion = QStringLiteral("FormExportarPresencias");

// Replaces the first occurrence of `que` in `texto` only.
QString expserv_ReemplazarUno(QString texto, const QString& que, const QString& por)
{
    const qsizetype i = texto.indexOf(que);
    if (i >= 0)
        texto.replace(i, que.size(), por);
    return texto;
}

double expserv_Horas(const QTime& t) { return t.msecsSinceStartOfDay() / 3600000.0; }

// One stay of a guard at a client, as the walk builds it.
struct expserv_Estancia {
    int operario = 0;
    QDateTime inicio;
    QDate dia;
    int control = 0;
    int cliente = 0;
    int servicio = 0;
    QDateTime fin;
    double presencia = 0, traslado = 0, total = 0, totalCorr = 0;
    QString nombreOperario, caOperario, nombreCliente, caCliente;
    int turno = 0;
    QString nombreTurno;
    double maxHoras = 0, minHoras = 0, esperado = 0;
};

// Inserts a stay; a row of an existing key is dropped as the old table did.
void expserv_Grabar(const expserv_Estancia& e)
{
    QSqlQuery q(BaseTemporal());
    q.prepare(QStringLiteral("insert or ignore into temp_export_serv (operario, inicio, dia, control, cliente, servicio, fin, presencia, "
                             "traslado, total, totalcorr, nombreoperario, caoperario, nombrecliente, cacliente, turno, nombreturno, "
                             "maxhoras, minhoras, esperado) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariantList v{e.operario, ValorFechaHoraTrabajo(e.inicio), ValorFechaTrabajo(e.dia), e.control, e.cliente, e.servicio,
                         ValorFechaHoraTrabajo(e.fin), e.presencia, e.traslado, e.total, e.totalCorr, e.nombreOperario.left(60),
                         e.caOperario.left(20), e.nombreCliente.left(60), e.caCliente.left(20), e.turno, e.nombreTurno.left(60),
                         e.maxHoras, e.minHoras, e.esperado};
    for (const QVariant& x : v)
        q.addBindValue(x);
    q.exec();   // a failing post is cancelled silently
}

// The shift's name and its limits of the stay's weekday; with no shift the
// configuration's limits. The expected hours of the day are the minimum.
void expserv_DatosTurno(QSqlDatabase db, expserv_Estancia& e)
{
    if (e.turno <= 0) {
        e.nombreTurno = QStringLiteral("no asignado");
        e.maxHoras = expserv_Horas(Configuracion().horas_max);
        e.minHoras = expserv_Horas(Configuracion().horas_min);
    } else {
        try {
            const int d = e.dia.dayOfWeek();
            QSqlQuery q = Ejecutar(db, QStringLiteral("select name, almax, almin, dayalarms, almax%1 as almaxdia, almin%1 as almindia "
                                                      "from turns where code = ?")
                                           .arg(d),
                                   {e.turno});
            if (Siguiente(q)) {
                e.nombreTurno = q.value(0).toString();
                const bool porDia = q.value(3).toString().trimmed() == QLatin1String("T");
                e.maxHoras = (porDia ? q.value(4) : q.value(1)).toDouble();
                e.minHoras = (porDia ? q.value(5) : q.value(2)).toDouble();
            }
        } catch (const std::exception& ex) {
            AlertaProgramacion(QStringLiteral("Error en InsertarDatosTurno:\r") + QString::fromUtf8(ex.what()));
        }
    }
    e.esperado = e.minHoras;
}

void expserv_SinAsignar(int lector, const QDateTime& t, int orden, qint64 punto, int tipo)
{
    EjecutarSqlTemporal(QStringLiteral("insert into tmp_Sin_asignar (lector, fechahora, orden, punto, tipo, manual) values (?, ?, ?, ?, ?, ?)"),
                        {lector, ValorFechaHoraTrabajo(t), orden, punto, tipo, ValorBooleanoTrabajo(false)});
}

int expserv_Cuenta(const QString& sql)
{
    QSqlQuery q(BaseTemporal());
    if (q.exec(sql) && Siguiente(q))
        return q.value(0).toInt();
    return 0;
}

// Runs one statement of the correction or of the totals; a failure goes to
// the developer alert with the statement and the run goes on.
void expserv_Actualizar(const QString& sql, const QVariantList& valores)
{
    QSqlQuery q(BaseTemporal());
    q.prepare(sql);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec())
        AlertaProgramacion(QStringLiteral("Error al ejecutar:\r") + sql + QStringLiteral("\r\r") + q.lastError().text());
}

}  // namespace

QString NombreFicheroExportacion(bool semanal, const QString& plantilla, const QDate& inicio, const QDate& fin, int delegacion)
{
    QString n = plantilla;
    if (semanal) {
        n = expserv_ReemplazarUno(n, QStringLiteral("MMAAAA"), inicio.toString(QStringLiteral("MMyyyy")));
        n = expserv_ReemplazarUno(n, QStringLiteral("DD"), inicio.toString(QStringLiteral("dd")));
        n = expserv_ReemplazarUno(n, QStringLiteral("DD"), fin.toString(QStringLiteral("dd")));
    } else {
        n = expserv_ReemplazarUno(n, QStringLiteral("DDMMAAAA"), inicio.toString(QStringLiteral("ddMMyyyy")));
        n = expserv_ReemplazarUno(n, QStringLiteral("DDMMAAAA"), fin.toString(QStringLiteral("ddMMyyyy")));
    }
    return expserv_ReemplazarUno(n, QStringLiteral("XX"), QString::number(delegacion));
}

bool NombreFicheroExportacionValido(const QString& nombre)
{
    const QString n = nombre.trimmed();
    return !n.isEmpty() && !n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')) && !n.contains(QStringLiteral(".."))
           && !n.contains(QLatin1Char(':'));
}

QString NombreLibroExportacion(const QString& nombre)
{
    if (nombre.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        return nombre + QLatin1Char('x');
    return nombre;
}

bool CrearTablasExportacion()
{
    struct Tabla {
        QString nombre;
        QStringList sentencias;
    };
    const QList<Tabla> tablas{
        {kExpservTabla,
         {QStringLiteral("create table temp_export_serv (operario integer, inicio double, dia double, control integer, cliente integer, "
                         "servicio integer, fin double, presencia double default 0, traslado double default 0, total double default 0, "
                         "totalcorr double default 0, nombreoperario varchar(60), caoperario varchar(20), nombrecliente varchar(60), "
                         "cacliente varchar(20), turno integer, nombreturno varchar(60), maxhoras double default 0, minhoras double default 0, "
                         "esperado double default 0, primary key (operario, inicio))"),
          QStringLiteral("create index xdia on temp_export_serv (operario, dia)")}},
        {kExpservTabla + QStringLiteral("_cli"),
         {QStringLiteral("create table temp_export_serv_cli (operario integer, dia double, cliente integer, servicio integer, "
                         "normal double default 0, extra double default 0, caoperario varchar(20), cacliente varchar(20), "
                         "primary key (operario, dia, cliente, servicio))")}},
        {QStringLiteral("temp_export_zumea"),
         {QStringLiteral("create table temp_export_zumea (\"Id HR\" varchar(15), \"Or. Periodo\" integer, \"Fecha Asignación\" double, "
                         "\"Id. Proyecto\" varchar(15), \"Id. Tarea\" varchar(3), \"Horas Normales\" double, \"Horas Extras\" double, "
                         "\"Horas Actividad\" double)")}},
        {QStringLiteral("tmp_Sin_asignar"),
         {QStringLiteral("create table tmp_Sin_asignar (lector integer, fechahora double, orden integer, punto bigint, tipo integer, "
                         "manual integer)")}},
    };
    try {
        QSqlDatabase db = BaseTemporal();
        for (const Tabla& t : tablas) {
            if (ExisteTablaTemporal(db, t.nombre)) {
                EjecutarSqlTemporal(QStringLiteral("drop table ") + t.nombre);
                if (ExisteTablaTemporal(db, t.nombre)) {
                    AlertaProgramacion(QStringLiteral("No se puede borrar la tabla ") + t.nombre);
                    return false;
                }
            }
            for (const QString& s : t.sentencias)
                if (!EjecutarSqlTemporal(s))
                    return false;
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

ResultadoExportacion EjecutarExportacionServicios(QSqlDatabase db, const OpcionesExportacionServicios& o, const QString& fichero)
{
    ResultadoExportacion r;
    if (!CrearTablasExportacion()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se han podido inicializar las tablas temporales.")), 3, 0);
        r.fin = FinExportacion::ErrorTablas;
        return r;
    }
    int fase = 0;
    try {
        // The readings of the period, in the order of the walk.
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select series, reader, localdatetime, rorder, button, comments\nfrom hcaps\n"
                                              "where localdatetime >= '%1'\nand localdatetime <= '%2'\nand reader > 0\nand button > 0\n"
                                              "and man <> 'T'\norder by reader, localdatetime, rorder")
                                   .arg(FechaHoraSQL(false, QDateTime(o.desde, QTime(0, 0, 0))),
                                        FechaHoraSQL(false, QDateTime(o.hasta, QTime(23, 59, 59)))),
                               {}, false);
        QList<QSqlRecord> lecturas;
        while (Siguiente(q))
            lecturas << q.record();
        q.finish();
        if (lecturas.isEmpty()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado.")),
                           1, 0);
            r.fin = FinExportacion::SinLecturas;
            return r;
        }

        QDate D;
        int R = 0, W = 0, C = 0, S = 0;
        QDateTime T;   // previous reading; invalid = none
        bool refrescarDia = false;
        struct {
            QString nombre, altcode;
            int defservice = 0;
            bool turnos = false, cortenoche = false;
        } op;
        std::optional<expserv_Estancia> abierta;
        std::optional<QPair<int, QDateTime>> ultima;   // key of the last stay posted

        const auto abrir = [&](const QDateTime& t, int control, double trasladoHoras) {
            expserv_Estancia e;
            e.operario = W;
            e.inicio = t;
            e.dia = D;
            e.cliente = C;
            e.control = control;
            e.traslado = trasladoHoras;
            e.servicio = o.serviciosDefecto && op.defservice > 0 ? op.defservice : 0;
            e.nombreOperario = op.nombre;
            e.caOperario = op.altcode;
            QSqlQuery c = Ejecutar(db, QStringLiteral("select name, altcode, disabled, zone\nfrom clients\nwhere code = ?"), {C});
            if (Siguiente(c)) {
                e.nombreCliente = c.value(0).toString();
                e.caCliente = c.value(1).toString();
            }
            e.turno = S;
            expserv_DatosTurno(db, e);
            abierta = e;
        };
        const auto grabarAbierta = [&] {
            if (!abierta)
                return;
            expserv_Grabar(*abierta);
            ultima = qMakePair(abierta->operario, abierta->inicio);
            abierta.reset();
        };

        const int total = int(lecturas.size());
        for (const QSqlRecord& l : lecturas) {
            if (o.cancelado && o.cancelado())
                break;
            fase = 0;
            const int lector = l.value(QStringLiteral("reader")).toInt();
            const QDateTime t = l.value(QStringLiteral("localdatetime")).toDateTime();
            const int orden = l.value(QStringLiteral("rorder")).toInt();
            const qint64 p = l.value(QStringLiteral("button")).toLongLong();
            [&] {
                if (t.date() != D) {
                    D = t.date();
                    refrescarDia = true;
                }
                if (W == 0 || lector != R) {
                    int cli = 0, guarda = 0;
                    if (!AsignacionLectorFecha(db, lector, t.date(), cli, guarda)) {
                        expserv_SinAsignar(lector, t, orden, p, 3);
                        return;
                    }
                    R = lector;
                    if (guarda != W) {
                        grabarAbierta();   // the previous guard's stay stays without end
                        W = guarda;
                        C = 0;
                        T = QDateTime();
                        refrescarDia = true;   // the new guard's shift of the day
                        if (W > 0) {
                            QSqlQuery w = Ejecutar(db, QStringLiteral("select name, altcode, defservice, turns, nightcut, disabled\n"
                                                                      "from workers\nwhere code = ?"),
                                                   {W});
                            op = {};
                            if (Siguiente(w)) {
                                op.nombre = w.value(0).toString();
                                op.altcode = w.value(1).toString();
                                op.defservice = w.value(2).toInt();
                                op.turnos = w.value(3).toString().trimmed() == QLatin1String("T");
                                op.cortenoche = w.value(4).toString().trimmed() == QLatin1String("T");
                            }
                        }
                    }
                }
                if (W == 0 || !(o.operarioMarcado && o.operarioMarcado(W)))
                    return;
                if (refrescarDia) {
                    refrescarDia = false;
                    S = op.turnos ? TurnoOperarioFecha(W, D) : 0;
                    if (S == 0 && T.isValid() && op.cortenoche) {
                        C = 0;
                        T = QDateTime();
                    }
                }
                if (S > 0 && T.isValid() && BuscarCorteTurno(S, T, t)) {
                    C = 0;
                    return;
                }
                if (p < 50000) {
                    int P = 0, guarda = 0;
                    if (!AsignacionPuntoFecha(db, p, t.date(), P, guarda) || P == 0) {
                        expserv_SinAsignar(lector, t, orden, p, 2);
                        return;
                    }
                    if (P == C) {
                        if (!abierta) {
                            fase = 4;
                            abrir(t, 0, 0);
                        } else {
                            fase = 3;
                            abierta->fin = t;
                            abierta->presencia = (DiasDesde1899(t) - DiasDesde1899(abierta->inicio)) * 24.0;
                            if (abierta->presencia > 0) {
                                abierta->total = abierta->traslado + abierta->presencia;
                                abierta->totalCorr = abierta->total;
                            }
                            grabarAbierta();
                        }
                    } else {
                        fase = 2;
                        const double traslado = C > 0 && T.isValid() ? DiasDesde1899(t) - DiasDesde1899(T) : 0;
                        C = P;
                        grabarAbierta();
                        fase = 4;
                        abrir(t, 1, traslado * 24.0);
                    }
                } else if (C < 1) {
                    expserv_SinAsignar(lector, t, orden, p, 0);
                } else {
                    const qint64 k = p - 50000;
                    const int tipo = int(k / 1000);
                    if (tipo == 1 || tipo == 2) {
                        const int tarea = int(k % 1000);
                        if (abierta) {
                            abierta->control = tipo;
                            abierta->servicio = tarea;
                        } else if (ultima) {
                            EjecutarSqlTemporal(QStringLiteral("update temp_export_serv set control = ?, servicio = ? where operario = ? and inicio = ?"),
                                                {tipo, tarea, ultima->first, ValorFechaHoraTrabajo(ultima->second)});
                        }
                    }
                }
            }();
            T = t;
            ++r.lecturas;
            if (o.progreso)
                o.progreso(r.lecturas, total);
        }
        if (r.lecturas < total) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Cancelado por el usuario")), 0, 0);
            r.fin = FinExportacion::Cancelada;
            return r;
        }
        abierta.reset();   // a stay still open when the readings end is dropped

        if (o.corregirHoras) {
            // Each day's normal stays move by equal shares so that their
            // corrected totals add up to the expected hours of the day.
            QSqlQuery g(BaseTemporal());
            if (g.exec(QStringLiteral("select operario, dia, max(esperado) as esperado, count(*) as cuantos, sum(total) as total, "
                                      "(sum(total) - max(esperado)) as diferencia from temp_export_serv where control = 1 and esperado > 0 "
                                      "and presencia > 0 group by operario, dia order by operario, dia"))) {
                QList<QVariantList> grupos;
                while (Siguiente(g))
                    grupos << QVariantList{g.value(0), g.value(1), g.value(3), g.value(5)};
                for (const QVariantList& gr : grupos) {
                    const double diferencia = gr[3].toDouble();
                    const int cuantos = gr[2].toInt();
                    if (diferencia == 0 || cuantos <= 0)
                        continue;
                    const double parte = std::abs(diferencia) / cuantos * (diferencia >= 0 ? -1.0 : 1.0);
                    expserv_Actualizar(QStringLiteral("update temp_export_serv set totalcorr = total + ? where operario = ? and dia = ? "
                                                      "and control = 1 and esperado > 0 and presencia > 0"),
                                       {parte, gr[0], gr[1]});
                }
            } else {
                AlertaProgramacion(QStringLiteral("Error al ejecutar:\r") + g.lastQuery() + QStringLiteral("\r\r") + g.lastError().text());
            }
        }

        r.sinAsignar = expserv_Cuenta(QStringLiteral("select count(*) from tmp_Sin_asignar"));
        if (r.sinAsignar > 0) {
            const QString pregunta =
                TextoTraducido(QStringLiteral(
                    "Se han detectado lecturas de puntos/lectores no asignados a ningún cliente / operario /\r\nservicio, "
                    "por lo que el sistema no puede deteminar el significado de dichas lecturas.\r\nTodos los puntos y "
                    "lectores deben estar asignados a clientes, operarios o servicios."))
                + QStringLiteral("\r\n\r\n") + TextoTraducido(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?"));
            if (MostrarMensaje(pregunta, 1, 1) == RespuestaMensaje::Si) {
                TForm_puntos_mal f(db, QApplication::activeWindow());
                f.fhini = QDateTime(o.desde, QTime(0, 0, 0));
                f.fhfin = QDateTime(o.hasta, QTime(23, 59, 59));
                f.TipoConsulta = tcPres;
                f.Abrir();
                if (f.Preparar())
                    ServicioDialogos::actual().ejecutar(f);
            }
        }

        // Totals per guard, day, client and task; stays not marked as
        // normal or activity hours are not exported.
        expserv_Actualizar(QStringLiteral("insert or ignore into temp_export_serv_cli (operario, caoperario, dia, cliente, cacliente, "
                                          "servicio, normal, extra) select distinct operario, caoperario, dia, cliente, cacliente, "
                                          "servicio, 0 as normal, 0 as extra from temp_export_serv where control in (1, 2)"),
                           {});
        for (const auto& [control, columna, suma] : {std::tuple{1, QStringLiteral("normal"), QStringLiteral("totalcorr")},
                                                     std::tuple{2, QStringLiteral("extra"), QStringLiteral("total")}}) {
            QSqlQuery s(BaseTemporal());
            if (!s.exec(QStringLiteral("select operario, dia, cliente, servicio, sum(%1) from temp_export_serv where control = %2 "
                                       "group by operario, dia, cliente, servicio")
                            .arg(suma)
                            .arg(control)))
                continue;
            QList<QVariantList> grupos;
            while (Siguiente(s))
                grupos << QVariantList{s.value(0), s.value(1), s.value(2), s.value(3), s.value(4)};
            for (const QVariantList& gr : grupos)
                if (gr[0].toInt() != 0)
                    expserv_Actualizar(QStringLiteral("update temp_export_serv_cli set %1 = ? where operario = ? and dia = ? "
                                                      "and cliente = ? and servicio = ?")
                                           .arg(columna),
                                       {gr[4], gr[0], gr[1], gr[2], gr[3]});
        }

        // The sheet. Rows that end in the same key are added together and
        // counted, so that no hours disappear from the file.
        TConjuntoMemoria hoja;
        const QMetaType texto = QMetaType::fromType<QString>(), numero = QMetaType::fromType<double>();
        hoja.campos = {{QStringLiteral("Id HR"), texto, 15},
                       {QStringLiteral("Or. Periodo"), QMetaType::fromType<int>()},
                       {QStringLiteral("Fecha Asignación"), QMetaType::fromType<QDate>()},
                       {QStringLiteral("Id. Proyecto"), texto, 15},
                       {QStringLiteral("Id. Tarea"), texto, 3},
                       {QStringLiteral("Horas Normales"), numero},
                       {QStringLiteral("Horas Extras"), numero},
                       {QStringLiteral("Horas Actividad"), numero}};
        hoja.crear();
        QMap<QString, int> claves;
        QSqlQuery h(BaseTemporal());
        h.exec(QStringLiteral("select caoperario, dia, cacliente, servicio, normal, extra from temp_export_serv_cli "
                              "order by operario, dia, cliente, servicio"));
        while (Siguiente(h)) {
            const QString idHr = h.value(0).toString().left(15);
            const QDate fecha = FechaTrabajo(h.value(1));
            const QString proyecto = h.value(2).toString().left(15);
            const QString tarea = (QStringLiteral("000") + QString::number(h.value(3).toInt())).right(3);
            const QString clave = idHr + QChar(1) + QString::number(fecha.toJulianDay()) + QChar(1) + proyecto + QChar(1) + tarea;
            if (auto i = claves.constFind(clave); i != claves.cend()) {
                QVariantList& f = hoja.filas[*i];
                f[5] = f[5].toDouble() + h.value(4).toDouble();
                f[7] = f[7].toDouble() + h.value(5).toDouble();
                ++r.unidas;
                continue;
            }
            claves.insert(clave, int(hoja.filas.size()));
            hoja.filas << QVariantList{idHr, QVariant(), fecha, proyecto, tarea, h.value(4).toDouble(), QVariant(), h.value(5).toDouble()};
        }
        r.filasHoja = int(hoja.filas.size());
        {
            TInsercionTrabajo ins(QStringLiteral("temp_export_zumea"),
                                  {QStringLiteral("Id HR"), QStringLiteral("Fecha Asignación"), QStringLiteral("Id. Proyecto"),
                                   QStringLiteral("Id. Tarea"), QStringLiteral("Horas Normales"), QStringLiteral("Horas Actividad")});
            for (const QVariantList& f : hoja.filas)
                ins.insertar({f[0], ValorFechaTrabajo(f[2].toDate()), f[3], f[4], f[5], f[7]});
        }
        if (hoja.filas.isEmpty()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay registros que mostrar")), 0, 0);
            r.fin = FinExportacion::SinFilas;
            return r;
        }
        // The customer's import reads the headings letter for letter.
        LectorConjuntoMemoria lector(hoja);
        VarianteExcel variante;
        variante.cabecerasLiterales = true;
        r.fichero = EnviarAExcel(lector, QStringLiteral("Exportación Korvanel"), variante, fichero);
        if (r.fichero.isEmpty()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido guardar el fichero:")) + QStringLiteral("\r") + fichero, 3, 0);
            r.fin = FinExportacion::ErrorLibro;
            return r;
        }
        if (r.unidas > 0)
            MostrarMensaje(TextoTraducido(QStringLiteral("Se han sumado %1 filas que coincidían con otra en operario, fecha, proyecto y "
                                                         "tarea."))
                               .arg(r.unidas),
                           0, 0);
        r.fin = FinExportacion::Hecha;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en registro %1\rEn fase %2\r").arg(r.lecturas).arg(fase) + QString::fromUtf8(e.what()));
        r.fin = FinExportacion::Error;
    }
    return r;
}

// ---------------------------------------------------------------- the window

namespace {

enum ColumnaListaExpserv { kExpservSel = 0, kExpservNombre, kExpservAlt, kExpservZona, kExpservBaja };

// The week (Monday to Sunday) the calendar opens on: the previous one, or the
// current one on a Sunday.
QDate expserv_SemanaInicial(const QDate& hoy) { return hoy.dayOfWeek() == 7 ? hoy : hoy.addDays(-7); }

}  // namespace

TFormExportarPresencias::TFormExportarPresencias(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormExportarPresencias"));
    setWindowTitle(QStringLiteral("Exportación de servicios"));
    auto* raiz = new QVBoxLayout(this);

    lista = new QTableWidget(0, 5, this);
    lista->setObjectName(QStringLiteral("ListaOp"));
    lista->setHorizontalHeaderLabels({QStringLiteral("Sel."), QStringLiteral("Nombre"), QStringLiteral("Cod. alt."),
                                      QStringLiteral("Zona"), QStringLiteral("Baja")});
    lista->verticalHeader()->hide();
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->horizontalHeader()->setSectionResizeMode(kExpservNombre, QHeaderView::Stretch);
    raiz->addWidget(new QLabel(QStringLiteral("Operarios"), this));
    combo_oper = new QComboBox(this);
    combo_oper->setObjectName(QStringLiteral("combo_oper"));
    combo_oper->addItem(QStringLiteral("(Todos)"), 0);
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name, disabled\nfrom workers\n"
                                                   "where code in (select distinct worker from assigns where button > 0) \norder by name"));
        while (Siguiente(q))
            if (const QString baja = q.value(2).toString().trimmed(); baja.isEmpty() || baja == QLatin1String("F"))
                combo_oper->addItem(q.value(1).toString(), q.value(0).toInt());
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    raiz->addWidget(combo_oper);
    auto* busqueda = new QLineEdit(this);
    busqueda->setObjectName(QStringLiteral("Edit_buscar"));
    busqueda->setPlaceholderText(QStringLiteral("Buscar operario por nombre"));
    raiz->addWidget(busqueda);
    raiz->addWidget(lista, 1);
    auto* filaSel = new QHBoxLayout;
    auto* todos = new QPushButton(QStringLiteral("Sel. todos"), this);
    auto* ninguno = new QPushButton(QStringLiteral("Anular sel."), this);
    filaSel->addWidget(todos);
    filaSel->addWidget(ninguno);
    filaSel->addStretch();
    raiz->addLayout(filaSel);

    auto* periodo = new QGroupBox(QStringLiteral("Periodo"), this);
    auto* lp = new QGridLayout(periodo);
    rg_semanal = new QRadioButton(QStringLiteral("Semanal"), periodo);
    rg_fechas = new QRadioButton(QStringLiteral("Por fechas"), periodo);
    rg_semanal->setObjectName(QStringLiteral("rg_tipo_0"));
    rg_fechas->setObjectName(QStringLiteral("rg_tipo_1"));
    dias = new QCalendarWidget(periodo);
    dias->setObjectName(QStringLiteral("dias"));
    fechaIni = new QDateEdit(periodo);
    fechaFin = new QDateEdit(periodo);
    fechaIni->setObjectName(QStringLiteral("Inicio"));
    fechaFin->setObjectName(QStringLiteral("Fin"));
    for (QDateEdit* e : {fechaIni, fechaFin}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
    }
    lp->addWidget(rg_semanal, 0, 0);
    lp->addWidget(rg_fechas, 0, 1);
    lp->addWidget(dias, 1, 0, 1, 4);
    lp->addWidget(new QLabel(QStringLiteral("Inicio"), periodo), 2, 0);
    lp->addWidget(fechaIni, 2, 1);
    lp->addWidget(new QLabel(QStringLiteral("Fin"), periodo), 2, 2);
    lp->addWidget(fechaFin, 2, 3);
    raiz->addWidget(periodo);

    auto* fichero = new QGroupBox(QStringLiteral("Opciones de fichero"), this);
    auto* lf = new QGridLayout(fichero);
    Label_plsemana = new QLabel(QString::fromLatin1(kPlantillaSemanaExportacion), fichero);
    Label_plfechas = new QLabel(QString::fromLatin1(kPlantillaFechasExportacion), fichero);
    Label_delegacion = new QLabel(QStringLiteral("12"), fichero);
    Label_plsemana->setObjectName(QStringLiteral("Label_plsemana"));
    Label_plfechas->setObjectName(QStringLiteral("Label_plfechas"));
    Label_delegacion->setObjectName(QStringLiteral("Label_delegacion"));
    BCambiarSemana = new QPushButton(QStringLiteral("Cambiar"), fichero);
    BCambiarFechas = new QPushButton(QStringLiteral("Cambiar"), fichero);
    BCambiarDelegacion = new QPushButton(QStringLiteral("Cambiar"), fichero);
    lf->addWidget(new QLabel(QStringLiteral("Semanal"), fichero), 0, 0);
    lf->addWidget(Label_plsemana, 0, 1);
    lf->addWidget(BCambiarSemana, 0, 2);
    lf->addWidget(new QLabel(QStringLiteral("Por fechas"), fichero), 1, 0);
    lf->addWidget(Label_plfechas, 1, 1);
    lf->addWidget(BCambiarFechas, 1, 2);
    lf->addWidget(new QLabel(QStringLiteral("Delegación:"), fichero), 2, 0);
    lf->addWidget(Label_delegacion, 2, 1);
    lf->addWidget(BCambiarDelegacion, 2, 2);
    lf->addWidget(new QLabel(QStringLiteral("Carpeta de destino"), fichero), 3, 0);
    carpeta = new QLineEdit(dir_export, fichero);
    carpeta->setObjectName(QStringLiteral("carpeta"));
    BCarpeta = new QPushButton(QStringLiteral("..."), fichero);
    lf->addWidget(carpeta, 3, 1);
    lf->addWidget(BCarpeta, 3, 2);
    raiz->addWidget(fichero);

    Check_corregir_horas = new QCheckBox(QStringLiteral("Corregir horas normales con las mínimas definidas por los turnos"), this);
    Check_serviciosdef = new QCheckBox(QStringLiteral("Insertar servicios por defecto de los trabajadores"), this);
    Check_corregir_horas->setObjectName(QStringLiteral("Check_corregir_horas"));
    Check_serviciosdef->setObjectName(QStringLiteral("Check_serviciosdef"));
    raiz->addWidget(Check_corregir_horas);
    raiz->addWidget(Check_serviciosdef);

    progreso = new QProgressBar(this);
    progreso->setVisible(false);
    raiz->addWidget(progreso);
    auto* botones = new QHBoxLayout;
    BExportar = new QPushButton(QStringLiteral("Exportar"), this);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BExportar->setObjectName(QStringLiteral("BExportar"));
    BSalir->setObjectName(QStringLiteral("BSalir"));
    botones->addStretch();
    botones->addWidget(BExportar);
    botones->addWidget(BSalir);
    raiz->addLayout(botones);

    // Stored options.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    if (ini.existeClave(kExpservSeccion, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kExpservSeccion);
    Label_delegacion->setText(ini.leer(kExpservSeccion, QStringLiteral("Label_delegacion"), QStringLiteral("12")));
    Label_plsemana->setText(ini.leer(kExpservSeccion, QStringLiteral("Label_plsemana"), QString::fromLatin1(kPlantillaSemanaExportacion)));
    Label_plfechas->setText(ini.leer(kExpservSeccion, QStringLiteral("Label_plfechas"), QString::fromLatin1(kPlantillaFechasExportacion)));
    // A stored name that would leave the chosen folder is not taken.
    if (!NombreFicheroExportacionValido(Label_plsemana->text()))
        Label_plsemana->setText(QString::fromLatin1(kPlantillaSemanaExportacion));
    if (!NombreFicheroExportacionValido(Label_plfechas->text()))
        Label_plfechas->setText(QString::fromLatin1(kPlantillaFechasExportacion));
    const bool porFechas = ini.leer(kExpservSeccion, QStringLiteral("rg_tipo"), QStringLiteral("Semanal")) == QLatin1String("Por fechas");
    (porFechas ? rg_fechas : rg_semanal)->setChecked(true);
    Check_corregir_horas->setChecked(ini.leerBool(kExpservSeccion, QStringLiteral("Check_corregir_horas"), false));
    Check_serviciosdef->setChecked(ini.leerBool(kExpservSeccion, QStringLiteral("Check_serviciosdef"), false));

    ElegirSemana(expserv_SemanaInicial(QDate::currentDate()));
    CambiarTipo();
    CrearTemporalOperarios();

    connect(rg_semanal, &QRadioButton::toggled, this, [this] { CambiarTipo(); });
    connect(dias, &QCalendarWidget::clicked, this, [this](const QDate& d) { ElegirSemana(d); });
    connect(fechaIni, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (rg_fechas->isChecked())
            fechai = d;
    });
    connect(fechaFin, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (rg_fechas->isChecked())
            fechaf = d;
    });
    connect(BCambiarSemana, &QPushButton::clicked, this, [this] { CambiarPlantilla(Label_plsemana, QStringLiteral("Semanal")); });
    connect(BCambiarFechas, &QPushButton::clicked, this, [this] { CambiarPlantilla(Label_plfechas, QStringLiteral("Por fechas")); });
    connect(BCambiarDelegacion, &QPushButton::clicked, this, [this] { CambiarDelegacion(); });
    connect(BCarpeta, &QPushButton::clicked, this, [this] { ElegirCarpeta(); });
    connect(BExportar, &QPushButton::clicked, this, [this] { Exportar(); });
    connect(BSalir, &QPushButton::clicked, this, [this] {
        if (ejecutando_)
            cancelar_ = true;
        else
            close();
    });
    const auto marcarTodos = [this](bool si) {
        for (int i = 0; i < lista->rowCount(); ++i)
            lista->item(i, kExpservSel)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
    };
    // Ticking all or none puts the guard filter back to "(Todos)".
    connect(todos, &QPushButton::clicked, this, [this, marcarTodos] {
        const QSignalBlocker b(combo_oper);
        combo_oper->setCurrentIndex(0);
        marcarTodos(true);
    });
    connect(ninguno, &QPushButton::clicked, this, [this, marcarTodos] {
        const QSignalBlocker b(combo_oper);
        combo_oper->setCurrentIndex(0);
        marcarTodos(false);
    });
    // Choosing a guard ticks that guard only; "(Todos)" ticks all.
    connect(combo_oper, &QComboBox::currentIndexChanged, this, [this] {
        const int elegido = combo_oper->currentData().toInt();
        for (int i = 0; i < lista->rowCount(); ++i) {
            QTableWidgetItem* it = lista->item(i, kExpservSel);
            it->setCheckState(elegido == 0 || it->data(Qt::UserRole).toInt() == elegido ? Qt::Checked : Qt::Unchecked);
        }
    });
    connect(busqueda, &QLineEdit::textChanged, this, [this](const QString& texto) {
        for (int i = 0; i < lista->rowCount(); ++i)
            if (!lista->isRowHidden(i) && lista->item(i, kExpservNombre)->text().startsWith(texto, Qt::CaseInsensitive)) {
                lista->setCurrentCell(i, kExpservNombre);
                return;
            }
    });
    connect(busqueda, &QLineEdit::returnPressed, this, [this, busqueda] {
        if (!busqueda->text().isEmpty() && lista->currentRow() >= 0)
            lista->item(lista->currentRow(), kExpservSel)->setCheckState(Qt::Checked);
    });
    // A click on a row's name toggles it as the space bar does.
    connect(lista, &QTableWidget::cellClicked, this, [this](int fila, int columna) {
        if (columna != kExpservSel) {
            QTableWidgetItem* it = lista->item(fila, kExpservSel);
            it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    });
}

TFormExportarPresencias::~TFormExportarPresencias() = default;

void TFormExportarPresencias::CrearTemporalOperarios()
{
    ListaOp.campos = {{QStringLiteral("code"), QMetaType::fromType<int>()},      {QStringLiteral("name"), QMetaType::fromType<QString>()},
                      {QStringLiteral("altcode"), QMetaType::fromType<QString>()}, {QStringLiteral("zonename"), QMetaType::fromType<QString>()},
                      {QStringLiteral("disabled"), QMetaType::fromType<QString>()}, {QStringLiteral("defservice"), QMetaType::fromType<int>()},
                      {QStringLiteral("turns"), QMetaType::fromType<QString>()}};
    ListaOp.crear();
    lista->setRowCount(0);
    int leidos = 0;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select w.code, w.name, w.altcode, w.zone, w.disabled, z.name as zonename, w.defservice, "
                                                   "s.name as servicename, w.turns\nfrom workers w\nleft join zones z on w.zone = z.code\n"
                                                   "left join services s on w.defservice = s.code\norder by w.name"));
        while (Siguiente(q)) {
            ++leidos;
            const int code = q.value(0).toInt();
            if (code <= 0)
                continue;
            ListaOp.filas << QVariantList{code, q.value(1), q.value(2), q.value(5), q.value(4), q.value(6), q.value(8)};
            const int f = lista->rowCount();
            lista->insertRow(f);
            auto* sel = new QTableWidgetItem;
            sel->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            sel->setCheckState(Qt::Checked);
            sel->setData(Qt::UserRole, code);
            lista->setItem(f, kExpservSel, sel);
            lista->setItem(f, kExpservNombre, new QTableWidgetItem(q.value(1).toString()));
            lista->setItem(f, kExpservAlt, new QTableWidgetItem(q.value(2).toString()));
            lista->setItem(f, kExpservZona, new QTableWidgetItem(q.value(5).toString()));
            const bool baja = q.value(4).toString().trimmed() == QLatin1String("T");
            lista->setItem(f, kExpservBaja, new QTableWidgetItem(baja ? QStringLiteral("Si") : QStringLiteral("No")));
            lista->setRowHidden(f, baja);   // disabled guards are hidden
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en CrearTemporalOperarios:\r") + QString::fromUtf8(e.what()));
    }
    if (ListaOp.filas.size() < leidos)
        AlertaProgramacion(QStringLiteral("Alerta en CrearTemporalOperarios:\rImportados %1 de %2").arg(ListaOp.filas.size()).arg(leidos));
}

void TFormExportarPresencias::ElegirSemana(const QDate& dia)
{
    const QDate lunes = dia.addDays(1 - dia.dayOfWeek());
    fechai = lunes;
    fechaf = lunes.addDays(6);
    dias->setSelectedDate(dia);
    QTextCharFormat marca;
    marca.setBackground(palette().highlight());
    marca.setForeground(palette().highlightedText());
    dias->setDateTextFormat(QDate(), QTextCharFormat());
    for (QDate d = fechai; d <= fechaf; d = d.addDays(1))
        dias->setDateTextFormat(d, marca);
    const QSignalBlocker b1(fechaIni), b2(fechaFin);
    fechaIni->setDate(fechai);
    fechaFin->setDate(fechaf);
}

void TFormExportarPresencias::CambiarTipo()
{
    const bool semanal = rg_semanal->isChecked();
    dias->setVisible(semanal);
    fechaIni->setVisible(!semanal);
    fechaFin->setVisible(!semanal);
    if (semanal)
        ElegirSemana(dias->selectedDate());
    else {
        fechai = fechaIni->date();
        fechaf = fechaFin->date();
    }
}

void TFormExportarPresencias::CambiarPlantilla(QLabel* etiqueta, const QString& tipo)
{
    QString valor = QFileInfo(etiqueta->text()).completeBaseName();
    if (!ServicioDialogos::actual().pedirTexto(this, TextoTraducido(QStringLiteral("Opciones de fichero")) + QStringLiteral(" (") + tipo
                                                         + QStringLiteral("):"),
                                                     TextoTraducido(QStringLiteral("Opciones de fichero")), valor, false))
        return;
    const QString nombre = valor.trimmed() + QStringLiteral(".xls");
    // The name is joined to the chosen folder: it must not lead elsewhere.
    if (!NombreFicheroExportacionValido(valor)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Dato incorrecto:\r%s")).replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("Opciones de fichero"))), 3, 0);
        return;
    }
    etiqueta->setText(nombre);
}

void TFormExportarPresencias::CambiarDelegacion()
{
    QString valor = Label_delegacion->text();
    if (!ServicioDialogos::actual().pedirTexto(this, TextoTraducido(QStringLiteral("Delegación:")), TextoTraducido(QStringLiteral("Delegación:")),
                                                     valor, false))
        return;
    bool ok = false;
    const int n = valor.trimmed().toInt(&ok);
    // Only a whole number above 0: the branch becomes part of the file name.
    if (ok && n > 0)
        Label_delegacion->setText(QString::number(n));
}

void TFormExportarPresencias::ElegirCarpeta()
{
    const QString inicial = QDir(carpeta->text()).exists() && !carpeta->text().isEmpty() ? carpeta->text() : dir_export;
    QString elegida;
    SeleccionarCarpeta(TextoTraducido(QStringLiteral("Carpeta de destino")), inicial, elegida);
    if (!elegida.isEmpty() && QDir(elegida).exists())
        carpeta->setText(elegida);
}

void TFormExportarPresencias::Exportar()
{
    if (ejecutando_)
        return;
    const QString dato = TextoTraducido(QStringLiteral("Dato incorrecto:\r%s"));
    QString dir = carpeta->text().trimmed();
    if (dir.isEmpty() || !QDir(dir).exists()) {
        MostrarMensaje(QString(dato).replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("Carpeta de destino"))), 3, 0);
        return;
    }
    bool ok = false;
    const int delegacion = Label_delegacion->text().trimmed().toInt(&ok);
    if (!ok || delegacion <= 0) {
        MostrarMensaje(QString(dato).replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("Delegación:"))), 3, 0);
        return;
    }
    QSet<int> marcados;
    for (int i = 0; i < lista->rowCount(); ++i)
        if (!lista->isRowHidden(i) && lista->item(i, kExpservSel)->checkState() == Qt::Checked)
            marcados.insert(lista->item(i, kExpservSel)->data(Qt::UserRole).toInt());
    if (marcados.isEmpty()) {
        const QString op = TextoTraducido(QStringLiteral("operario"));
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay ningún %1 seleccionado.\rRevise los valores de filtrado.\r\rDebe marcar algún %1 para poder "
                                                     "realizar la consulta."))
                           .arg(op),
                       1, 0);
        return;
    }
    const bool semanal = rg_semanal->isChecked();
    const QString plantilla = (semanal ? Label_plsemana : Label_plfechas)->text();
    const QString nombre = NombreLibroExportacion(NombreFicheroExportacion(semanal, plantilla, fechai, fechaf, delegacion));
    if (!NombreFicheroExportacionValido(nombre)) {
        MostrarMensaje(QString(dato).replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("Opciones de fichero"))), 3, 0);
        return;
    }
    if (MostrarMensaje(TextoTraducido(QStringLiteral("Exportacion del fichero:\r%1\r\r¿Es correcto?")).arg(nombre), 2, 1) != RespuestaMensaje::Si)
        return;
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    const QString ruta = dir + nombre;
    if (QFileInfo::exists(ruta)
        && MostrarMensaje(TextoTraducido(QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?")), 2, 3) != RespuestaMensaje::Si)
        return;

    // The run: "Salir" becomes "Detener" until it ends, whatever happens.
    ejecutando_ = true;
    cancelar_ = false;
    BExportar->setEnabled(false);
    BSalir->setText(QStringLiteral("Detener"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progreso->setValue(0);
    progreso->setVisible(true);
    OpcionesExportacionServicios o;
    o.desde = fechai;
    o.hasta = fechaf;
    o.corregirHoras = Check_corregir_horas->isChecked();
    o.serviciosDefecto = Check_serviciosdef->isChecked();
    o.operarioMarcado = [&marcados](int w) { return marcados.contains(w); };
    o.cancelado = [this] { return cancelar_; };
    o.progreso = [this](int hechas, int total) {
        progreso->setMaximum(total);
        progreso->setValue(hechas);
        QApplication::processEvents();
        if (alAvanzar)
            alAvanzar(hechas);
    };
    struct Restaurar {
        TFormExportarPresencias* f;
        ~Restaurar()
        {
            f->ejecutando_ = false;
            f->BExportar->setEnabled(true);
            f->BSalir->setText(QStringLiteral("Salir"));
            f->progreso->setVisible(false);
            f->progreso->setValue(0);
            QApplication::restoreOverrideCursor();
        }
    } restaurar{this};
    EjecutarExportacionServicios(db_, o, ruta);
}

void TFormExportarPresencias::GuardarAjustes()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kExpservSeccion);
    ini.escribir(kExpservSeccion, QStringLiteral("Label_delegacion"), Label_delegacion->text());
    ini.escribir(kExpservSeccion, QStringLiteral("Label_plsemana"), Label_plsemana->text());
    ini.escribir(kExpservSeccion, QStringLiteral("Label_plfechas"), Label_plfechas->text());
    ini.escribir(kExpservSeccion, QStringLiteral("rg_tipo"), rg_semanal->isChecked() ? QStringLiteral("Semanal") : QStringLiteral("Por fechas"));
    ini.escribirBool(kExpservSeccion, QStringLiteral("Check_corregir_horas"), Check_corregir_horas->isChecked());
    ini.escribirBool(kExpservSeccion, QStringLiteral("Check_serviciosdef"), Check_serviciosdef->isChecked());
    ini.guardar();
}

void TFormExportarPresencias::closeEvent(QCloseEvent* e)
{
    // A run in progress is stopped first; the window closes afterwards.
    if (ejecutando_) {
        cancelar_ = true;
        e->ignore();
        return;
    }
    GuardarAjustes();
    QDialog::closeEvent(e);
}

void TFormExportarPresencias::reject()
{
    if (ejecutando_) {
        cancelar_ = true;
        return;
    }
    GuardarAjustes();
    QDialog::reject();
}

void AbrirExportacionServicios(QWidget* propietario)
{
    TFormExportarPresencias f(ConexionPrincipal(), propietario);
    ServicioDialogos::actual().ejecutar(f);
}
