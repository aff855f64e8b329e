#include "kormant/presence/exportar_presencias.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/busquedas_maestras.h"
#include "shared/conexion.h"
#include "shared/dialogos_ficheros.h"
#include "shared/espera_bloqueos.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/lectura_en_hilo.h"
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
#include <QCoreApplication>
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

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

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

// An alert raised while the run's thread works: it is told on the calling
// thread once the thread has ended, inside a handler of the error it was
// raised from, so that a database error reaches the operator there as it
// did when the run was the window's.
struct expserv_Aviso {
    QString texto;
    std::exception_ptr error;
};
// The alerts of this thread's part of a run; none outside a run.
thread_local std::vector<expserv_Aviso>* expserv_avisos = nullptr;

void expserv_Alerta(const QString& texto)
{
    if (expserv_avisos)
        expserv_avisos->push_back({texto, std::current_exception()});
    else
        AlertaProgramacion(texto);
}

void expserv_ContarAvisos(std::vector<expserv_Aviso>& avisos)
{
    for (const expserv_Aviso& a : avisos)
        AlertaProgramacion(a.texto, a.error);
    avisos.clear();
}

// One statement on the run's work connection; an error is alerted
// ("Error en Sql: …") and false returned.
bool expserv_SqlTrabajo(QSqlDatabase trabajo, const QString& sql, const QVariantList& valores = {})
{
    try {
        Ejecutar(trabajo, sql, valores);
        return true;
    } catch (const ErrorBaseDatos& e) {
        expserv_Alerta(QStringLiteral("Error en Sql:\r\r") + sql + QStringLiteral("\r\rError: ") + e.texto());
        return false;
    }
}

// Inserts a stay; a row of an existing key is dropped as the old table did.
void expserv_Grabar(QSqlDatabase trabajo, const expserv_Estancia& e)
{
    QSqlQuery q(trabajo);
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

// The configuration's limits of a day with no shift, in hours (taken on the
// calling thread before the run).
struct expserv_Limites {
    double maximo = 0, minimo = 0;
};

// The shift's name and its limits of the stay's weekday; with no shift the
// configuration's limits. The expected hours of the day are the minimum.
void expserv_DatosTurno(SentenciasPreparadas& sp, const expserv_Limites& limites, expserv_Estancia& e)
{
    if (e.turno <= 0) {
        e.nombreTurno = QStringLiteral("no asignado");
        e.maxHoras = limites.maximo;
        e.minHoras = limites.minimo;
    } else {
        try {
            const int d = e.dia.dayOfWeek();
            QSqlQuery& q = sp.Ejecutar(QStringLiteral("select name, almax, almin, dayalarms, almax%1 as almaxdia, almin%1 as almindia "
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
            expserv_Alerta(QStringLiteral("Error en InsertarDatosTurno:\r") + QString::fromUtf8(ex.what()));
        }
    }
    e.esperado = e.minHoras;
}

// The guard's shift in force at a date; 0 when none. Database errors reach
// the caller.
int expserv_TurnoOperario(SentenciasPreparadas& sp, int operario, const QDate& dia)
{
    const QVariant v = sp.ValorUnico(QStringLiteral("select first 1 turn from workerturns where worker = ? and dini <= ? order by dini desc"),
                                     {operario, dia});
    return v.isValid() ? v.toInt() : 0;
}

// Whether the shift has a cut hour between two readings (across midnight
// when the first is later in the day).
bool expserv_CorteTurno(SentenciasPreparadas& sp, int turno, const QDateTime& desde, const QDateTime& hasta)
{
    QString sql = QStringLiteral("select hini from turndet where turn = ? and cut = 'T'");
    if (desde.time() > hasta.time())
        sql += QStringLiteral(" and ( hini > ? or hini < ?)");
    else
        sql += QStringLiteral(" and hini between ? and ?");
    try {
        QSqlQuery& q = sp.Ejecutar(sql, {turno, desde.time(), hasta.time()});
        const bool hay = Siguiente(q);
        q.finish();
        return hay;
    } catch (const std::exception& e) {
        expserv_Alerta(QStringLiteral("Error en BuscarCorteTurno:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

void expserv_SinAsignar(QSqlDatabase trabajo, int lector, const QDateTime& t, int orden, qint64 punto, int tipo)
{
    expserv_SqlTrabajo(trabajo, QStringLiteral("insert into tmp_Sin_asignar (lector, fechahora, orden, punto, tipo, manual) values (?, ?, ?, ?, ?, ?)"),
                       {lector, ValorFechaHoraTrabajo(t), orden, punto, tipo, ValorBooleanoTrabajo(false)});
}

int expserv_Cuenta(QSqlDatabase trabajo, const QString& sql)
{
    QSqlQuery q(trabajo);
    if (q.exec(sql) && Siguiente(q))
        return q.value(0).toInt();
    return 0;
}

// Runs one statement of the correction or of the totals; a failure goes to
// the developer alert with the statement and the run goes on.
void expserv_Actualizar(QSqlDatabase trabajo, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q(trabajo);
    q.prepare(sql);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec())
        expserv_Alerta(QStringLiteral("Error al ejecutar:\r") + sql + QStringLiteral("\r\r") + q.lastError().text());
}

// A reading handed to the calling thread, the run's thread waiting for its
// answer (whether to go on).
struct expserv_Entrega {
    std::mutex m;
    std::condition_variable cv;
    bool respondida = false;
    bool seguir = true;
};

// What a part of the run does on its thread: `trabajo` and `principal` are
// its own connections (clones of the calling thread's work connection and
// of the main one given to expserv_EnHilo, invalid when none was), `avance`
// tells its progress and answers false once it is to stop, and `leida` is
// called after each reading walked (false: stop).
using expserv_Parte = std::function<void(QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance,
                                         const std::function<bool(int hechas, int total)>& leida)>;

QString expserv_NombreConexionPrincipal()
{
    static std::atomic<int> contador{0};
    return QStringLiteral("exportacion-principal-%1").arg(contador.fetch_add(1));
}

// Runs `parte` on a thread of its own with clones of the work connection and
// of `principal` (when valid), while a progress window
// shows `texto` and takes "Cancelar"; this thread's loop keeps turning. The
// alerts of the thread are told here afterwards, then what `parte` threw is
// thrown. False when the run was asked to stop (the window's "Cancelar", or
// the options' `cancelado`). With the options' `alLeer`, every reading waits
// until it has been handed to it here.
bool expserv_EnHilo(QSqlDatabase principal, const QString& texto, const OpcionesExportacionServicios& o, bool lecturas,
                    const expserv_Parte& parte)
{
    std::vector<expserv_Aviso> avisos;
    std::exception_ptr error;
    bool cancelada = false;
    {
        AvanceEnPantalla pantalla(texto, o.ventana);
        TFormLecturaInforme& f = pantalla.f;
        const std::function<bool()> seguir = [&] { return !f.Cancelado() && !(o.cancelado && o.cancelado()); };
        const auto mostrar = [&](int hechos, int total) {
            f.MostrarAvance(hechos, total);
            if (lecturas && o.progreso)
                o.progreso(hechos, total);
        };
        // Set false here once the thread has ended: a reading handed over
        // and answered no more (the run stopped meanwhile) is left alone.
        const auto vigente = std::make_shared<bool>(true);
        const std::thread::id ventana = std::this_thread::get_id();
        const QString origen = principal.isValid() ? principal.connectionName() : QString();
        const CopiaConexion copia(principal);
        try {
            LeerEnHilo(
                BaseTemporal(),
                [&](QSqlDatabase trabajo, const AvanceHilo& avance) {
                    std::vector<expserv_Aviso>* const anteriores = expserv_avisos;
                    expserv_avisos = &avisos;
                    struct Devolver {
                        std::vector<expserv_Aviso>* a;
                        ~Devolver() { expserv_avisos = a; }
                    } devolver{anteriores};
                    const auto leida = [&](int hechas, int total) -> bool {
                        if (!o.alLeer)
                            return true;
                        if (std::this_thread::get_id() == ventana) {
                            o.alLeer(hechas);
                            return seguir();
                        }
                        const auto entrega = std::make_shared<expserv_Entrega>();
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [entrega, vigente, hechas, &o, &seguir] {
                                bool sigue = false;
                                if (*vigente) {
                                    o.alLeer(hechas);
                                    sigue = seguir();
                                }
                                {
                                    const std::lock_guard<std::mutex> l(entrega->m);
                                    entrega->seguir = sigue;
                                    entrega->respondida = true;
                                }
                                entrega->cv.notify_all();
                            },
                            Qt::QueuedConnection);
                        std::unique_lock<std::mutex> l(entrega->m);
                        while (!entrega->respondida) {
                            entrega->cv.wait_for(l, std::chrono::milliseconds(50));
                            if (entrega->respondida)
                                break;
                            // The loop over there may have stopped waiting
                            // for this thread (the program closing).
                            l.unlock();
                            const bool sigue = avance(hechas, total);
                            l.lock();
                            if (!sigue)
                                return false;
                        }
                        return entrega->seguir;
                    };
                    if (origen.isEmpty()) {
                        parte(trabajo, QSqlDatabase(), avance, leida);
                        return;
                    }
                    // A clone of the main connection of its own; one that
                    // does not open is told, never read on the window's.
                    const QString nombre = expserv_NombreConexionPrincipal();
                    struct Quitar {
                        QString nombre;
                        ~Quitar() { QuitarConexion(nombre); }
                    } quitar{nombre};
                    QSqlDatabase c = copia.anadir(nombre);
                    QString errorApertura;
                    if (!c.isValid() || !AbrirConexionLectura(c, [] { return true; }, errorApertura))
                        throw ErrorBaseDatos(QStringLiteral("No se puede abrir una conexión para la lectura: ") + errorApertura);
                    parte(trabajo, c, avance, leida);
                },
                mostrar, [&] { return seguir(); });
        } catch (...) {
            error = std::current_exception();
        }
        *vigente = false;
        cancelada = !seguir();
    }
    expserv_ContarAvisos(avisos);
    if (error)
        std::rethrow_exception(error);
    return !cancelada;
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

bool CrearTablasExportacion() { return CrearTablasExportacion(BaseTemporal()); }

bool CrearTablasExportacion(QSqlDatabase trabajo)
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
        // All of them or none: a failure leaves the tables of the last run.
        Transaccion tr(trabajo);
        for (const Tabla& t : tablas) {
            if (ExisteTablaTemporal(trabajo, t.nombre)) {
                expserv_SqlTrabajo(trabajo, QStringLiteral("drop table ") + t.nombre);
                if (ExisteTablaTemporal(trabajo, t.nombre)) {
                    expserv_Alerta(QStringLiteral("No se puede borrar la tabla ") + t.nombre);
                    return false;
                }
            }
            for (const QString& s : t.sentencias)
                if (!expserv_SqlTrabajo(trabajo, s))
                    return false;
        }
        tr.confirmar();
    } catch (const std::exception& e) {
        expserv_Alerta(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

ResultadoExportacion EjecutarExportacionServicios(QSqlDatabase db, const OpcionesExportacionServicios& o, const QString& fichero)
{
    ResultadoExportacion r;
    // What the run's thread leaves here; read once it has ended.
    bool sinTablas = false, sinLecturas = false, recorrida = false;
    int fase = 0;
    const expserv_Limites limites{expserv_Horas(Configuracion().horas_max), expserv_Horas(Configuracion().horas_min)};
    try {
        // The readings of the period walked into stays, on a thread and
        // connections of its own. The walk's rows are one transaction: a
        // cancelled or failed walk leaves its tables empty.
        const bool seguida = expserv_EnHilo(db, QStringLiteral("Exportando servicios"), o, true, [&](QSqlDatabase trabajo, QSqlDatabase c, const AvanceHilo& avance,
                                                                                                      const std::function<bool(int, int)>& leida) {
            if (!CrearTablasExportacion(trabajo)) {
                sinTablas = true;
                return;
            }
            {
                std::optional<Transaccion> lectura;
                {
                    const InicioLectura marca;
                    lectura.emplace(c);
                }
                {
                    SentenciasPreparadas sp(c);
                    // The readings of the period, in the order of the walk.
                    QList<QSqlRecord> lecturas;
                    {
                        QSqlQuery q = Ejecutar(c,
                                               QStringLiteral("select series, reader, localdatetime, rorder, button, comments\nfrom hcaps\n"
                                                              "where localdatetime >= '%1'\nand localdatetime <= '%2'\nand reader > 0\nand button > 0\n"
                                                              "and man <> 'T'\norder by reader, localdatetime, rorder")
                                                   .arg(FechaHoraSQL(false, QDateTime(o.desde, QTime(0, 0, 0))),
                                                        FechaHoraSQL(false, QDateTime(o.hasta, QTime(23, 59, 59)))),
                                               {}, false);
                        while (Siguiente(q))
                            lecturas << q.record();
                        q.finish();
                    }
                    if (lecturas.isEmpty()) {
                        sinLecturas = true;
                        return;
                    }

                    Transaccion escritura(trabajo);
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
                        QSqlQuery& cq = sp.Ejecutar(QStringLiteral("select name, altcode, disabled, zone\nfrom clients\nwhere code = ?"), {C});
                        if (Siguiente(cq)) {
                            e.nombreCliente = cq.value(0).toString();
                            e.caCliente = cq.value(1).toString();
                        }
                        e.turno = S;
                        expserv_DatosTurno(sp, limites, e);
                        abierta = e;
                    };
                    const auto grabarAbierta = [&] {
                        if (!abierta)
                            return;
                        expserv_Grabar(trabajo, *abierta);
                        ultima = qMakePair(abierta->operario, abierta->inicio);
                        abierta.reset();
                    };

                    const int total = int(lecturas.size());
                    bool parar = false;
                    for (const QSqlRecord& l : lecturas) {
                        if (parar || !avance(r.lecturas, total))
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
                                if (!AsignacionLectorFecha(c, lector, t.date(), cli, guarda, &sp)) {
                                    expserv_SinAsignar(trabajo, lector, t, orden, p, 3);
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
                                        QSqlQuery& w = sp.Ejecutar(QStringLiteral("select name, altcode, defservice, turns, nightcut, disabled\n"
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
                                S = op.turnos ? expserv_TurnoOperario(sp, W, D) : 0;
                                if (S == 0 && T.isValid() && op.cortenoche) {
                                    C = 0;
                                    T = QDateTime();
                                }
                            }
                            if (S > 0 && T.isValid() && expserv_CorteTurno(sp, S, T, t)) {
                                C = 0;
                                return;
                            }
                            if (p < 50000) {
                                int P = 0, guarda = 0;
                                if (!AsignacionPuntoFecha(c, p, t.date(), P, guarda, &sp) || P == 0) {
                                    expserv_SinAsignar(trabajo, lector, t, orden, p, 2);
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
                                expserv_SinAsignar(trabajo, lector, t, orden, p, 0);
                            } else {
                                const qint64 k = p - 50000;
                                const int tipo = int(k / 1000);
                                if (tipo == 1 || tipo == 2) {
                                    const int tarea = int(k % 1000);
                                    if (abierta) {
                                        abierta->control = tipo;
                                        abierta->servicio = tarea;
                                    } else if (ultima) {
                                        expserv_SqlTrabajo(trabajo, QStringLiteral("update temp_export_serv set control = ?, servicio = ? where operario = ? and inicio = ?"),
                                                           {tipo, tarea, ultima->first, ValorFechaHoraTrabajo(ultima->second)});
                                    }
                                }
                            }
                        }();
                        T = t;
                        ++r.lecturas;
                        if (!leida(r.lecturas, total))
                            parar = true;
                    }
                    if (r.lecturas < total)
                        return;   // stopped: the walk's rows go back
                    avance(r.lecturas, total);
                    abierta.reset();   // a stay still open when the readings end is dropped
                    escritura.confirmar();
                    recorrida = true;
                }
                lectura->confirmar();
            }

            if (o.corregirHoras) {
                // Each day's normal stays move by equal shares so that their
                // corrected totals add up to the expected hours of the day.
                QList<QVariantList> grupos;
                bool leidos = false;
                {
                    QSqlQuery g(trabajo);
                    if (g.exec(QStringLiteral("select operario, dia, max(esperado) as esperado, count(*) as cuantos, sum(total) as total, "
                                              "(sum(total) - max(esperado)) as diferencia from temp_export_serv where control = 1 and esperado > 0 "
                                              "and presencia > 0 group by operario, dia order by operario, dia"))) {
                        leidos = true;
                        while (Siguiente(g))
                            grupos << QVariantList{g.value(0), g.value(1), g.value(3), g.value(5)};
                    } else {
                        expserv_Alerta(QStringLiteral("Error al ejecutar:\r") + g.lastQuery() + QStringLiteral("\r\r") + g.lastError().text());
                    }
                }
                if (leidos) {
                    Transaccion tr(trabajo);
                    for (const QVariantList& gr : grupos) {
                        const double diferencia = gr[3].toDouble();
                        const int cuantos = gr[2].toInt();
                        if (diferencia == 0 || cuantos <= 0)
                            continue;
                        const double parte = std::abs(diferencia) / cuantos * (diferencia >= 0 ? -1.0 : 1.0);
                        expserv_Actualizar(trabajo, QStringLiteral("update temp_export_serv set totalcorr = total + ? where operario = ? and dia = ? "
                                                          "and control = 1 and esperado > 0 and presencia > 0"),
                                           {parte, gr[0], gr[1]});
                    }
                    tr.confirmar();
                }
            }
            r.sinAsignar = expserv_Cuenta(trabajo, QStringLiteral("select count(*) from tmp_Sin_asignar"));
        });
        if (sinTablas) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No se han podido inicializar las tablas temporales.")), 3, 0);
            r.fin = FinExportacion::ErrorTablas;
            return r;
        }
        if (sinLecturas) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado.")),
                           1, 0);
            r.fin = FinExportacion::SinLecturas;
            return r;
        }
        if (!recorrida || !seguida) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Cancelado por el usuario")), 0, 0);
            r.fin = FinExportacion::Cancelada;
            return r;
        }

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
                if (f.Abrir() && f.Preparar())
                    ServicioDialogos::actual().ejecutar(f);
            }
        }

        // The totals, the sheet and the workbook, on a thread too. The
        // workbook takes its name only once it is whole.
        bool sinFilas = false, sinExcel = false;
        const bool comprobarExcel = ajustes.comprobar_excel;
        const bool escrita = expserv_EnHilo(QSqlDatabase(), QStringLiteral("Guardando el fichero"), o, false, [&](QSqlDatabase trabajo, QSqlDatabase, const AvanceHilo& avance,
                                                                                                                  const std::function<bool(int, int)>&) {
            constexpr int kPasos = 3;
            avance(0, kPasos);
            // Totals per guard, day, client and task; stays not marked as
            // normal or activity hours are not exported.
            {
                Transaccion tr(trabajo);
                expserv_Actualizar(trabajo, QStringLiteral("insert or ignore into temp_export_serv_cli (operario, caoperario, dia, cliente, cacliente, "
                                                  "servicio, normal, extra) select distinct operario, caoperario, dia, cliente, cacliente, "
                                                  "servicio, 0 as normal, 0 as extra from temp_export_serv where control in (1, 2)"),
                                   {});
                for (const auto& [control, columna, suma] : {std::tuple{1, QStringLiteral("normal"), QStringLiteral("totalcorr")},
                                                             std::tuple{2, QStringLiteral("extra"), QStringLiteral("total")}}) {
                    QList<QVariantList> grupos;
                    {
                        QSqlQuery s(trabajo);
                        if (!s.exec(QStringLiteral("select operario, dia, cliente, servicio, sum(%1) from temp_export_serv where control = %2 "
                                                   "group by operario, dia, cliente, servicio")
                                        .arg(suma)
                                        .arg(control)))
                            continue;
                        while (Siguiente(s))
                            grupos << QVariantList{s.value(0), s.value(1), s.value(2), s.value(3), s.value(4)};
                    }
                    for (const QVariantList& gr : grupos)
                        if (gr[0].toInt() != 0)
                            expserv_Actualizar(trabajo, QStringLiteral("update temp_export_serv_cli set %1 = ? where operario = ? and dia = ? "
                                                              "and cliente = ? and servicio = ?")
                                                   .arg(columna),
                                               {gr[4], gr[0], gr[1], gr[2], gr[3]});
                }
                tr.confirmar();
            }
            if (!avance(1, kPasos))
                return;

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
            {
                QMap<QString, int> claves;
                QSqlQuery h(trabajo);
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
            }
            r.filasHoja = int(hoja.filas.size());
            {
                Transaccion tr(trabajo);
                {
                    QSqlQuery ins(trabajo);
                    if (!ins.prepare(QStringLiteral("insert into temp_export_zumea (\"Id HR\", \"Fecha Asignación\", \"Id. Proyecto\", "
                                                    "\"Id. Tarea\", \"Horas Normales\", \"Horas Actividad\") values (?, ?, ?, ?, ?, ?)")))
                        throw ErrorBaseDatos(TextoErrorSQL(ins.lastError()));
                    for (const QVariantList& f : hoja.filas) {
                        const QVariantList valores{f[0], ValorFechaTrabajo(f[2].toDate()), f[3], f[4], f[5], f[7]};
                        for (int i = 0; i < valores.size(); ++i)
                            ins.bindValue(i, valores[i]);
                        if (!ins.exec())
                            throw ErrorBaseDatos(TextoErrorSQL(ins.lastError()));
                    }
                }
                tr.confirmar();
            }
            if (hoja.filas.isEmpty()) {
                sinFilas = true;
                return;
            }
            if (!avance(2, kPasos))
                return;
            // Nothing opens a box here: a missing spreadsheet program is
            // told once the thread has ended.
            if (comprobarExcel) {
                try {
                    sinExcel = !ExcelInstalado();
                } catch (const std::exception& e) {
                    expserv_Alerta(QStringLiteral("Error en EnviarAExcel, en llamada a ExcelInstalado:\r") + QString::fromUtf8(e.what()));
                }
                if (sinExcel)
                    return;
            }
            // The customer's import reads the headings letter for letter.
            LectorConjuntoMemoria lector(hoja);
            VarianteExcel variante;
            variante.cabecerasLiterales = true;
            r.fichero = EnviarAExcel(lector, QStringLiteral("Exportación Korvanel"), variante, fichero);
            avance(kPasos, kPasos);
        });
        if (sinFilas) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay registros que mostrar")), 0, 0);
            r.fin = FinExportacion::SinFilas;
            return r;
        }
        // A stop that came while the workbook was being written is too
        // late: the file is whole, and the run is done.
        if (!escrita && r.fichero.isEmpty() && !sinExcel) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Cancelado por el usuario")), 0, 0);
            r.fin = FinExportacion::Cancelada;
            return r;
        }
        if (sinExcel)
            MostrarMensaje(TextoTraducido(VarianteExcel().sinExcel), 3, 0);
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
    o.ventana = this;
    // Asked on the run's thread: a copy of its own.
    o.operarioMarcado = [marcados](int w) { return marcados.contains(w); };
    o.cancelado = [this] { return cancelar_; };
    o.progreso = [this](int hechas, int total) {
        progreso->setMaximum(total);
        progreso->setValue(hechas);
    };
    if (alAvanzar)
        o.alLeer = [this](int hechas) {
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
