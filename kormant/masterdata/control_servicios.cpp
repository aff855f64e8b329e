/*
 * Checks contracted services on a worker thread and reports the result to the main window.
 * LanzarControlServicios makes sure the work database is open, wires the thread's signals to the
 * panel's controls and starts it. The thread opens its own connection, has the follow-up engine
 * fill a work table, queries that table for alerts, exports the rows to a workbook and closes the
 * connection. The step number kept along the way decides at the end whether the run is reported as
 * failed, so a new stage has to keep that numbering consistent.
 */
#include "kormant/masterdata/control_servicios.h"

#include "kormant/core/ventanas.h"
#include "kormant/masterdata/seguimiento_contratos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/mensajes.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QWidget>

#include <stdexcept>

namespace {

const QString kTituloControlServicios = QStringLiteral("Alertas en control de servicios contratados");
constexpr int kDiasAlertaControl = 10;
constexpr int kDiasProximosControl = 40;
QAtomicInt g_numeroControlServicios;

// The text of a connection failure without the database's path or password.
QString LimpiarErrorControl(QString texto, const QString& ruta)
{
    // An empty search text would make QString::replace put the stars around every character, hence
    // the two checks. The path is matched in any letter case, the password exactly.
    if (!ruta.isEmpty())
        texto.replace(ruta, QStringLiteral("***"), Qt::CaseInsensitive);
    const QString clave = Credenciales().clave;
    if (!clave.isEmpty())
        texto.replace(clave, QStringLiteral("***"));
    return texto;
}

}  // namespace

QList<TAlertaServicio> ConsultaAlertasServicios(QSqlDatabase trabajo, const QDate& hoy)
{
    struct Seleccion {
        int periodicidad;
        bool enCurso, enAlerta;
    };
    // Three selections for months (3) and three for years (4): in progress and in alert, in
    // progress but not yet in alert, and about to begin. No entry is in alert without being in
    // progress, and the counting in ProcesarServicios relies on that.
    const Seleccion selecciones[] = {{3, true, true}, {3, true, false}, {3, false, false},
                                     {4, true, true}, {4, true, false}, {4, false, false}};
    const QVariant h = ValorFechaTrabajo(hoy);
    QStringList partes;
    QVariantList valores;
    for (const Seleccion& s : selecciones) {
        QString t = QStringLiteral("select nombreservicio as servicio, contrato, nombrecliente as cliente, nombrezona as zona, provincia"
                                   ", horas, veces, cada, ")
                    + (s.periodicidad == 3 ? QStringLiteral("'MES'") : QStringLiteral("'AÑO'"))
                    + QStringLiteral(" as period, nombreoperario as operario, periodo, iniper, finper, (finper - %1) as falerta, "
                                     "contador as visitas, (veces - contador) as faltan, diaprev")
                          .arg(kDiasAlertaControl)
                    + (s.enCurso ? QStringLiteral(", 1 as en_curso") : QStringLiteral(", 0 as en_curso"))
                    + (s.enAlerta ? QStringLiteral(", 1 as en_alerta") : QStringLiteral(", 0 as en_alerta"))
                    + QStringLiteral(" from tmp_seguim_contratos where (periodicidad = %1)").arg(s.periodicidad);
        if (s.enCurso) {
            // Placeholders are positional, so the values must be appended in the order the marks
            // appear in the text. A selection in progress takes three and an upcoming one two, 16
            // in the whole statement.
            t += QStringLiteral(" and (contador < veces) and (? >= iniper) and (? <= finper)");
            valores << h << h;
            // The two conditions are exact opposites, so a period in progress falls in one
            // selection and not in both. For a period ending on 31 March the alert date is 21
            // March: a check on the 20th lists it without alert, on the 21st with it.
            t += s.enAlerta ? QStringLiteral(" and (? >= (finper - %1))").arg(kDiasAlertaControl)
                            : QStringLiteral(" and (? < (finper - %1))").arg(kDiasAlertaControl);
            valores << h;
        } else {
            // A period that begins today counts as in progress, not as upcoming. One starting on
            // 10 May is listed from 31 March, 40 days before, until 9 May, whatever its visit
            // count.
            t += QStringLiteral(" and (? < iniper) and (? >= (iniper - %1))").arg(kDiasProximosControl);
            valores << h << h;
        }
        partes << t;
    }
    // The order applies to the joined result: periods in progress first, those in alert ahead of
    // the others, then by expected day and client. `union` also merges rows that are equal in
    // every column.
    const QString sql = partes.join(QStringLiteral(" union ")) + QStringLiteral(" order by en_curso desc, en_alerta desc, diaprev, cliente");
    QSqlQuery q = EjecutarConSQL(trabajo, sql, valores);
    QList<TAlertaServicio> r;
    while (Siguiente(q)) {
        TAlertaServicio a;
        // Columns are read by position, so a change in the select list above has to be repeated
        // here.
        a.servicio = TextoBD(q.value(0));
        a.contrato = q.value(1).toInt();
        a.cliente = TextoBD(q.value(2));
        a.zona = TextoBD(q.value(3));
        a.provincia = TextoBD(q.value(4));
        a.horas = q.value(5).toDouble();
        a.veces = q.value(6).toInt();
        a.cada = q.value(7).toInt();
        a.period = TextoBD(q.value(8));
        a.operario = TextoBD(q.value(9));
        a.periodo = q.value(10).toInt();
        a.iniper = FechaTrabajo(q.value(11));
        a.finper = FechaTrabajo(q.value(12));
        a.falerta = FechaTrabajo(q.value(13));
        a.visitas = q.value(14).toInt();
        a.faltan = q.value(15).toInt();
        a.diaprev = FechaTrabajo(q.value(16));
        a.en_curso = q.value(17).toInt() != 0;
        a.en_alerta = q.value(18).toInt() != 0;
        r.append(a);
    }
    return r;
}

bool ExportarAlertasServicios(const QList<TAlertaServicio>& filas, const QString& fichero)
{
    TConjuntoMemoria c;
    // The fields are declared in the same order as the values appended for each row further down;
    // the two lists must change together.
    const auto campo = [&c](const char* nombre, QMetaType::Type tipo) { c.campos.append({QString::fromLatin1(nombre), QMetaType(tipo)}); };
    campo("servicio", QMetaType::QString);
    campo("contrato", QMetaType::Int);
    campo("cliente", QMetaType::QString);
    campo("zona", QMetaType::QString);
    campo("provincia", QMetaType::QString);
    campo("horas", QMetaType::Double);
    campo("veces", QMetaType::Int);
    campo("cada", QMetaType::Int);
    campo("period", QMetaType::QString);
    campo("operario", QMetaType::QString);
    campo("periodo", QMetaType::Int);
    campo("iniper", QMetaType::QDate);
    campo("finper", QMetaType::QDate);
    campo("falerta", QMetaType::QDate);
    campo("visitas", QMetaType::Int);
    campo("faltan", QMetaType::Int);
    campo("diaprev", QMetaType::QDate);
    campo("en_curso", QMetaType::Bool);
    campo("en_alerta", QMetaType::Bool);
    c.crear();
    // An invalid date becomes a null value that still has the date type, so the column keeps one
    // type.
    const auto fecha = [](const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate)); };
    for (const TAlertaServicio& a : filas)
        c.filas.append({a.servicio, a.contrato, a.cliente, a.zona, a.provincia, a.horas, a.veces, a.cada, a.period, a.operario, a.periodo,
                        fecha(a.iniper), fecha(a.finper), fecha(a.falerta), a.visitas, a.faltan, fecha(a.diaprev), a.en_curso,
                        a.en_alerta});
    // Landscape; on a worker thread the export's own failures reach the log, never a box.
    return !EnviarAExcel(c, kTituloControlServicios, true, false, {}, fichero).isEmpty();
}

TControlServicios::TControlServicios(const QString& rutaBD, QObject* parent)
    : QThread(parent), hoy(QDate::currentDate()), carpeta(dir_temp), rutaBD_(rutaBD)
{
    // Qt identifies connections by name, so the counter gives each object its own and two checks
    // at once do not share one. The counter returns its old value, hence the + 1: the first is
    // ControlServicios_1.
    nombreConexion_ = QStringLiteral("ControlServicios_%1").arg(g_numeroControlServicios.fetchAndAddOrdered(1) + 1);
}

TControlServicios::~TControlServicios() = default;

// Opens the panel as a small animation: 13 steps add 26 pixels in about 260 ms. The pause is on
// the worker thread, so the window goes on painting while the queued steps arrive.
void TControlServicios::abrirPanel(int pasos)
{
    for (int i = 0; i < pasos; ++i) {
        emit alturaPanel(false, 2);
        msleep(20);
    }
}

void TControlServicios::run()
{
    try {
        {
            // A failed connection never reaches ProcesarServicios, so this branch has to put the
            // button, the bar and the label into their final state itself. The step shown is then
            // 0.
            QString error;
            if (!AbrirConexionFB(nombreConexion_, rutaBD_, error)) {
                emit alerta(QStringLiteral("Error en TControlServicios.Execute:\rNo se pudo conectar con la base de datos.\rERR: ")
                            + LimpiarErrorControl(error, rutaBD_));
                emit etiqueta(QStringLiteral("Se ha producido un error (%1)").arg(paso_.load()));
                emit progresoVisible(false);
                emit botonHabilitado(true);
            } else {
                ProcesarServicios(QSqlDatabase::database(nombreConexion_, false));
            }
        }
    } catch (const std::exception& e) {
        emit alerta(QStringLiteral("Error en TControlServicios.Execute:\r") + LimpiarErrorControl(QString::fromUtf8(e.what()), rutaBD_));
    }
    // Comes after the block so that the QSqlDatabase handed to ProcesarServicios is gone by now;
    // Qt complains when a connection is removed while a copy of it is still in use. Both the
    // failed and the caught paths pass through here and through `terminado`.
    QuitarConexion(nombreConexion_);
    emit terminado();
}

void TControlServicios::ProcesarServicios(QSqlDatabase bd)
{
    emit botonHabilitado(false);
    emit etiqueta(QString());
    emit alturaPanel(true, 0);
    abrirPanel(13);
    emit etiqueta(QStringLiteral("Procesando servicios ..."));
    bool hayContratos = true;
    try {
        AnotarPaso(1);
        {
            // The engine lives in its own block, so it is destroyed before the work table it
            // filled is queried.
            TSeguimientoContratos motor(bd, BaseTemporal(ArchivoTrabajo::ControlServicios));
            motor.hoy = hoy;
            motor.progreso = [this](int hechos, int total) { emit progreso(hechos, total); };
            motor.alerta = [this](const QString& t) { emit alerta(t); };
            motor.aviso = nullptr;
            TFiltroSQL fc, fs;
            // Contracts that are active, have begun by the day checked and end after it or have no
            // end date. One that ends on that very day is left out.
            fc.y(QStringLiteral("active = 'T'")).y(QStringLiteral("dini <= ?"), {hoy}).y(QStringLiteral("dend > ? or dend is null"), {hoy});
            fs.y(QStringLiteral("contract > 0"));
            hayContratos = motor.SeguimientoContratos(fc, fs) != TSeguimientoContratos::Fin::SinContratos;
        }
        AnotarPaso(2);
        if (!hayContratos) {
            AnotarPaso(99);
            emit etiqueta(QStringLiteral("No hay servicios contratados"));
        } else {
            AnotarPaso(3);
            AnotarPaso(4);
            AnotarPaso(5);
            AnotarPaso(6);
            QList<TAlertaServicio> filas;
            int n = 0;
            // A database error in the query is reported here and turned into -1, which keeps it
            // apart from 0, a query that ran and found nothing. The run then goes on to its
            // closing steps instead of leaving through the outer handler.
            try {
                filas = ConsultaAlertasServicios(BaseTemporal(ArchivoTrabajo::ControlServicios), hoy);
                n = int(filas.size());
                if (n > 0) {
                    AnotarPaso(7);
                    int c = 0, a = 0;
                    for (const TAlertaServicio& f : filas) {
                        c += f.en_curso ? 1 : 0;
                        a += f.en_alerta ? 1 : 0;
                    }
                    enCurso_ = c;
                    enAlerta_ = a;
                }
            } catch (const ErrorBaseDatos& e) {
                emit alerta(QStringLiteral("Error en qr_prev_contratos.qPrevision:\r\r") + e.texto());
                n = -1;
            }
            cuenta_ = n;
            if (n == 0) {
                emit etiqueta(QStringLiteral("No hay servicios contratados"));
            } else if (n > 0) {
                AnotarPaso(8);
                // The stamp makes the file name: 5 March 2024 at 09:07:03 gives
                // control_servicios_20240305090703.xlsx.
                const QDateTime sello = ahora.isValid() ? ahora : QDateTime::currentDateTime();
                QString destino = carpeta;
                if (!destino.isEmpty() && !destino.endsWith(QLatin1Char('/')))
                    destino += QLatin1Char('/');
                destino += QStringLiteral("control_servicios_") + sello.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".xlsx");
                if (ExportarAlertasServicios(filas, destino)) {
                    // Set after a successful export and at no other point, so an empty fichero()
                    // means that no workbook was written.
                    fichero_ = destino;
                    QString t = QString::number(n) + QStringLiteral(" servicios procesados");
                    // Rows in alert are also in progress, so the alert count can stay nested in
                    // this test. Each extra line of text first or afterwards gets 12 more pixels
                    // of panel.
                    if (enCurso_ > 0) {
                        abrirPanel(6);
                        t += QStringLiteral("\r\n") + QString::number(enCurso_) + QStringLiteral(" en curso");
                        if (enAlerta_ > 0) {
                            t += QStringLiteral("\r\n") + QString::number(enAlerta_) + QStringLiteral(" en alerta");
                            abrirPanel(6);
                        }
                    }
                    emit etiqueta(t);
                    emit pista(destino);
                    AnotarPaso(9);
                } else {
                    emit alerta(QStringLiteral("Error en qr_prev_contratos.QuickRep1.PreviewModal:\r\rNo se pudo escribir el libro ")
                                + destino);
                }
            } else {
                emit etiqueta(QStringLiteral("Error al procesar servicios (%1)").arg(n));
            }
            // With no rows or a failed query there is no workbook to wait for, so the step jumps
            // from 6 to 9 and on to 11. A failed export has n above 0 and stays at 8, which the
            // test after the handler picks up.
            if (paso_ < 9 && n <= 0)
                AnotarPaso(9);
            if (paso_ == 9) {
                AnotarPaso(10);
                AnotarPaso(11);
            }
        }
    } catch (const std::exception& e) {
        emit alerta(QStringLiteral("Error en TControlServicios.Execute:\r") + LimpiarErrorControl(QString::fromUtf8(e.what()), rutaBD_));
    }
    emit progresoVisible(false);
    emit botonHabilitado(true);
    // Anything short of 11 is reported as a failure: an exception during the follow-up leaves 1, a
    // failed export leaves 8. The 99 of "nothing to process" passes this test, so that label
    // stays.
    if (paso_ < 11) {
        emit alerta(QStringLiteral("No se ha podido ejecutar el Control de servicios.\r\rÚltimo paso: %1").arg(paso_.load()));
        emit etiqueta(QStringLiteral("Se ha producido un error (%1)").arg(paso_.load()));
    }
}

TControlServicios* LanzarControlServicios()
{
    // Opened here, before the thread exists, so that a failure reaches the caller as an exception.
    if (!BaseTemporalAbierta() && !AbrirBaseTemporal())
        throw std::runtime_error("sin base de datos de trabajo");
    QString ruta = instalacion.rutadatos;
    if (ruta.isEmpty())
        ruta = ConexionPrincipal().databaseName();
    auto* hilo = new TControlServicios(ruta);
    // The object deletes itself once the thread has finished, so the returned pointer must not be
    // used after that.
    QObject::connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    QWidget* ventana = VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr;
    // The alerts reach the routine on the window thread.
    QObject* contexto = ventana ? static_cast<QObject*>(ventana) : static_cast<QObject*>(QCoreApplication::instance());
    QObject::connect(hilo, &TControlServicios::alerta, contexto, [](const QString& t) { AlertaProgramacion(t); }, Qt::QueuedConnection);
    if (ventana) {
        // A control that is not found is null and its connections are skipped; the check itself
        // still runs and its alerts are still delivered.
        auto* boton = ventana->findChild<QPushButton*>(QStringLiteral("BControlServicos"));
        auto* etiqueta = ventana->findChild<QLabel*>(QStringLiteral("Label_control_servicios"));
        auto* panel = ventana->findChild<QWidget*>(QStringLiteral("panel_control_servicios"));
        auto* barra = ventana->findChild<QProgressBar*>(QStringLiteral("progreso_control"));
        if (boton)
            QObject::connect(hilo, &TControlServicios::botonHabilitado, boton, &QWidget::setEnabled, Qt::QueuedConnection);
        if (etiqueta) {
            QObject::connect(hilo, &TControlServicios::etiqueta, etiqueta, &QLabel::setText, Qt::QueuedConnection);
            QObject::connect(hilo, &TControlServicios::pista, etiqueta, &QWidget::setToolTip, Qt::QueuedConnection);
        }
        if (panel)
            QObject::connect(
                hilo, &TControlServicios::alturaPanel, panel,
                [panel, boton](bool reiniciar, int pixeles) {
                    // Going back to a fixed height first keeps repeated checks from making the
                    // panel ever taller. With a button hint of 25 it starts at 27, reaches 53
                    // after the opening 13 steps and 77 when both extra lines are shown.
                    if (reiniciar)
                        panel->setFixedHeight((boton ? boton->sizeHint().height() : 0) + 2);
                    else
                        panel->setFixedHeight(panel->height() + pixeles);
                },
                Qt::QueuedConnection);
        if (barra) {
            QObject::connect(
                hilo, &TControlServicios::progreso, barra,
                [barra](int hechos, int total) {
                    // The maximum goes first because QProgressBar ignores a value outside its
                    // range.
                    barra->setMaximum(total);
                    barra->setValue(hechos);
                },
                Qt::QueuedConnection);
            QObject::connect(hilo, &TControlServicios::progresoVisible, barra, &QWidget::setVisible, Qt::QueuedConnection);
        }
    }
    // Started after the connections are made, so the first signals of the run are not lost.
    hilo->start();
    return hilo;
}
