/*
 * Runs batches of reader capture files in background threads: each file is read, its reader's data
 * updated, its forwards built and queued and, when asked, its readings stored in hcaps. The Lanzar
 * functions turn their arguments into one OpcionesCaptura, and capc_Lanzar gives it to a detached
 * thread, where TCaptura takes the files one by one over a database connection of its own. A
 * registry under one mutex is shared by the threads: it holds their count, the files being worked
 * on, the stop request and the pauses. EsperarCapturas uses it to stop the threads and wait for
 * them.
 */
#include "korcentral/engine/captura_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/cobertura_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ficheros_captura_central.h"
#include "korcentral/engine/pdf_captura.h"
#include "korcentral/engine/reenvios.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/logo_perfil.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace central {

namespace {

// The capture threads alive and the files they hold.
struct capc_Registro {
    // Guards the fields below. It is not recursive, so functions that take it, such as capc_Pausa
    // or PausasCapturaActuales, must not be called while holding it.
    std::mutex m;
    std::condition_variable cambio;
    int vivos = 0;
    bool parar = false;
    QSet<QString> enMano;
    PausasCaptura pausas;
};
capc_Registro& capc_Reg()
{
    static capc_Registro r;
    return r;
}

// Sleeps unless the capture threads are asked to stop; false when they are.
bool capc_Pausa(int ms)
{
    capc_Registro& r = capc_Reg();
    std::unique_lock<std::mutex> l(r.m);
    // The mutex is released while sleeping, so a pausing thread holds up no other. The condition
    // is checked again at each wake-up: a thread ending elsewhere also notifies, and that must not
    // cut the pause short.
    r.cambio.wait_for(l, std::chrono::milliseconds(ms), [&r] { return r.parar; });
    return !r.parar;
}
bool capc_Parada()
{
    capc_Registro& r = capc_Reg();
    std::lock_guard<std::mutex> l(r.m);
    return r.parar || cerrando_programa.load();
}

QString capc_Exportar(const QString& carpeta) { return carpeta + QStringLiteral("Export/"); }

// Only the last suffix is replaced, and ext brings its own dot: "cap/a.b.kor" with ".env" gives
// "cap/a.b.env".
QString capc_CambiarExtension(const QString& ruta, const QString& ext)
{
    const QFileInfo fi(ruta);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + ext;
}

// What one batch is to do with its files. avisar turns on the download notice and the coverage
// event, autocapturar the storing of readings, and the two search flags the forwards set up for
// the reader and for the clients of its points.
struct OpcionesCaptura {
    QStringList ficheros;
    bool avisar = false;
    bool autocapturar = false;
    bool buscar_reenv = false;
    bool buscar_reenv_clientes = false;
    QString telefono;
    QString terminal;
    std::vector<TReenvio> manuales;   // forwards fixed by the launcher (manual forward)
};

// Works through one batch inside one thread. The connection, the settings and the folder are set
// once in Correr and serve the whole batch, while lector_, registros_ and reenvios_ belong to the
// file in hand and are emptied before the next.
class TCaptura {
public:
    explicit TCaptura(OpcionesCaptura o) : o_(std::move(o)) {}
    void Correr();

private:
    void ProcesarFichero(const QString& nombre);
    bool ProcesarUno(const QString& nombre, QString& error, QString& resumen);
    void NombreLector();
    void ActualizarDatosLector();
    bool InterpretarFichero(const QByteArray& contenido, QString& error);
    void LeerDatosPunto(RegistroCaptura& r);
    bool GenerarReenvios(const QString& ruta);
    bool GenerarFicheroReenvio(const TReenvio& r, const QString& fichero, QString& error);
    bool AutoCapturarRegistros();
    void GuardarLectura(const RegistroCaptura& r);
    void EnviarAvisoDescarga(const QString& resumen);
    void Evento(int tipo, const QString& texto, const QString& tel);
    void Alerta(const QString& texto) { AlertaDesdeHilo(texto); }
    bool korsec() const { return instalacion.tipodatos == kKorsec; }
    bool exhaustivo() const { return a_->nivel_registro_eventos == 1; }

    OpcionesCaptura o_;
    QSqlDatabase db_;
    std::shared_ptr<const AjustesCentral> a_;
    QString carpeta_;
    TLector lector_;
    std::vector<RegistroCaptura> registros_;
    std::vector<TReenvio> reenvios_;
    // Identifies the capture under which GuardarLectura stores each reading. It returns to 0 at
    // each file, and if it is still 0 after IniciaTransCaptura nothing is stored.
    qint64 capid_ = 0;
};

void TCaptura::Evento(int tipo, const QString& texto, const QString& tel)
{
    CopiaEscritor c;
    c.pausaMs = 50;
    c.telSiempre = true;
    c.terminal = o_.terminal.trimmed();
    if (EscribirEvento(db_, 0, 0, tipo, texto, tel, c))
        PedirAVentana(PeticionVentana::ActEventos);
}

void TCaptura::Correr()
{
    if (!enlace_datos.load())
        return;
    // Qt ties a connection to the thread that opened it, so each batch opens its own under a
    // unique name.
    const QString nombre = QStringLiteral("captura-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QString error;
        bool ok = false;
        try {
            ok = AbrirConexionFB(nombre, cadena_conexion, error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (ok) {
            db_ = QSqlDatabase::database(nombre, false);
            a_ = Ajustes();
            carpeta_ = CarpetaCapturas(*a_);
            for (const QString& f : o_.ficheros) {
                // A stop is honoured between files, not inside one: the file begun is finished and
                // the rest of the batch stays untouched in the folder.
                if (capc_Parada())
                    break;
                ProcesarFichero(f);
            }
        } else {
            AlertaDesdeHilo(QStringLiteral("Error en TCaptura.Execute:\r") + error);
        }
        // Qt wants no copy of a connection left when it is removed, so the member lets go of it
        // before QuitarConexion.
        db_ = QSqlDatabase();
    }
    QuitarConexion(nombre);
}

void TCaptura::ProcesarFichero(const QString& nombre)
{
    const QString ruta = carpeta_ + nombre;
    QString error;
    QString resumen;
    bool enMano = false;
    {
        capc_Registro& r = capc_Reg();
        // Looking and claiming happen under one lock; done apart, two threads could both find the
        // file free and both take it.
        std::lock_guard<std::mutex> l(r.m);
        enMano = r.enMano.contains(ruta);
        if (!enMano)
            r.enMano.insert(ruta);
    }
    if (enMano) {
        error = QStringLiteral("El fichero ya está siendo procesado por otra captura.");
    } else {
        const bool avisarDescarga = ProcesarUno(nombre, error, resumen);
        // The notice reads lector_, so it has to go out before the reset further down.
        if (avisarDescarga && o_.avisar)
            EnviarAvisoDescarga(resumen);
        capc_Registro& r = capc_Reg();
        std::lock_guard<std::mutex> l(r.m);
        r.enMano.remove(ruta);
    }
    // Failures that arrive in error are written as events only at registration level 1; at other
    // levels they leave no event here.
    if (!error.isEmpty() && exhaustivo())
        Evento(TipoEvento::FalloTecnico, QStringLiteral("Error procesando fichero \"%1\": %2").arg(nombre, error), QString());
    // Forwards are appended while a file is read, so without this reset the next file would also
    // go to this file's recipients.
    lector_ = TLector();
    reenvios_.clear();
    registros_.clear();
    capc_Pausa(PausasCapturaActuales().entreFicherosMs);
}

// One file; true when the download notice is to go out.
bool TCaptura::ProcesarUno(const QString& nombre, QString& error, QString& resumen)
{
    capid_ = 0;
    const QString ruta = carpeta_ + nombre;
    if (!QFile::exists(ruta)) {
        error = QStringLiteral("Fichero \"%1\" no existe").arg(ruta);
        return false;
    }
    QByteArray contenido;
    try {
        QFile f(ruta);
        if (!f.open(QIODevice::ReadOnly))
            throw ErrorFicheroCaptura(f.errorString().toStdString());
        contenido = f.readAll();
        ObtenerDatosCabecera(contenido, lector_);
    } catch (const std::exception& e) {
        error = QStringLiteral("Error procesando cabecera de fichero \"%1\": %2").arg(nombre, QString::fromUtf8(e.what()));
        return false;
    }
    const QChar c0 = lector_.tipo.isEmpty() ? QChar() : lector_.tipo.at(0);
    if (!(c0 >= QLatin1Char('A') && c0 <= QLatin1Char('Z')) || lector_.numero <= 0) {
        error = QStringLiteral("Tipo de lector desconocido");
        return false;
    }
    static const QStringList soportados{QStringLiteral("V5"), QStringLiteral("NG"), QStringLiteral("NP"), QStringLiteral("NB")};
    if (!soportados.contains(lector_.tipo)) {
        // An unsupported type is skipped in either case, but it is reported only when the batch
        // was launched with notices; otherwise the caller gets false with no error.
        if (o_.avisar)
            error = QStringLiteral("El tipo de lector no admite auto-captura.");
        return false;
    }
    NombreLector();
    // A phone found in the file's name wins over whatever the header left in lector_;
    // ActualizarDatosLector may then store it in the readers table.
    const QString tel = TelefonoDeFichero(nombre);
    if (!tel.isEmpty())
        lector_.tel = tel;
    bool resultado = false;
    // From here on an exception only fills error: the function still ends with true, so the
    // download notice goes out all the same when it was asked for. The earlier returns, and an
    // unreadable file below, suppress it.
    try {
        if (o_.avisar && exhaustivo()) {
            QString texto;
            if (lector_.rssi > 0)
                texto = QStringLiteral("El lector %1#%2 informa de una cobertura del %3%")
                            .arg(lector_.nserie)
                            .arg(lector_.numero)
                            .arg(CoberturaPorcentaje(lector_.rssi));
            if (lector_.bateria > 0)
                texto += QStringLiteral(". ") + QStringLiteral("La batería está al %1%").arg(lector_.bateria) + QStringLiteral(".");
            capc_Pausa(PausasCapturaActuales().coberturaMs);
            if (!texto.isEmpty())
                Evento(TipoEvento::FicherosYDescargas, texto, QString());
        }
        QString motivo;
        if (!InterpretarFichero(contenido, motivo)) {
            error = QStringLiteral("Error en interpretación de fichero") + QStringLiteral(": ") + ruta;
            if (!motivo.isEmpty())
                error += QStringLiteral(" (") + motivo + QStringLiteral(")");
            return false;
        }
        // Only a readable file marks its reader as captured.
        ActualizarDatosLector();
        if (o_.buscar_reenv)
            BuscarReenvios(db_, lector_, reenvios_);
        for (const TReenvio& r : o_.manuales)
            reenvios_.push_back(r);
        // A failed forward does not stop the storing of the readings, and if that fails too its
        // message replaces this one.
        if (!reenvios_.empty() && !GenerarReenvios(ruta))
            error = QStringLiteral("Error al generar los ficheros de reenvío") + QStringLiteral(": ") + ruta;
        if (o_.autocapturar) {
            IniciaTransCaptura(db_, capid_, QLatin1Char('A'));
            // Without an identifier the readings could not be tied to a capture, so storing is
            // skipped and the file is not renamed to .tmp.
            if (capid_ > 0) {
                resultado = AutoCapturarRegistros();
                LectorCaptura lc{lector_.nserie, lector_.numero, lector_.nombre, lector_.tipo, lector_.lecturas};
                FinalizaTransCaptura(db_, lc, resultado, capid_);
                if (!resultado)
                    error = QStringLiteral("Se ha producido un error en la auto-captura del lector %1#%2 con %3 lecturas.")
                                .arg(lector_.nserie)
                                .arg(lector_.numero)
                                .arg(lector_.lecturas);
            }
        }
        if (resultado) {
            QString actual = ruta;
            // GenerarReenvios may already have renamed the file, so it is looked for under both
            // names: x.kor, or x.env once hidden, ends as x.tmp. An older x.tmp is removed first
            // because QFile::rename does not overwrite.
            if (!QFile::exists(actual))
                actual = capc_CambiarExtension(ruta, QStringLiteral(".env"));
            if (QFile::exists(actual)) {
                const QString tmp = capc_CambiarExtension(ruta, QStringLiteral(".tmp"));
                if (QFile::exists(tmp))
                    QFile::remove(tmp);
                QFile::rename(actual, tmp);
            }
            const QString texto = QStringLiteral("Completada auto-captura del lector %1#%2 con %3 lecturas.")
                                      .arg(lector_.nserie)
                                      .arg(lector_.numero)
                                      .arg(lector_.lecturas);
            Evento(TipoEvento::AutoCaptura, texto, o_.telefono);
            resumen += (resumen.isEmpty() ? QString() : QStringLiteral("\r\n")) + texto;
            PedirAVentana(PeticionVentana::ActFicheros);
        }
    } catch (const std::exception& e) {
        error = QStringLiteral("Excepción de tipo ") + QString::fromLatin1(typeid(e).name()) + QStringLiteral(": ")
            + QString::fromUtf8(e.what());
    }
    return true;
}

// A reader missing from the readers table, one stored without a name, or a failed query gets a
// name made from its type and number: NG number 7 becomes "Fichador 7" and V5 number 7 "Lector 7".
// ActualizarDatosLector then writes that name to the table.
void TCaptura::NombreLector()
{
    try {
        QSqlQuery q = ::Ejecutar(db_, QStringLiteral("select name from readers where series = ? and code = ?"),
                                       {lector_.nserie, lector_.numero});
        if (Siguiente(q) && !TextoBD(q.value(0)).isEmpty()) {
            lector_.nombre = TextoBD(q.value(0));
            return;
        }
    } catch (const std::exception&) {
    }
    const bool fichador = lector_.tipo == QLatin1String("NF") || lector_.tipo == QLatin1String("NG")
        || lector_.tipo == QLatin1String("NP");
    lector_.nombre = (fichador ? QStringLiteral("Fichador") : QStringLiteral("Lector")) + QLatin1Char(' ')
        + QString::number(lector_.numero);
}

void TCaptura::ActualizarDatosLector()
{
    if (!enlace_datos.load())
        return;
    QString columnas = QStringLiteral("series, code, type, version, lastcap, bt, gsm, gprs");
    QString valores = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?");
    auto b = [](bool v) { return v ? QStringLiteral("T") : QStringLiteral("F"); };
    QVariantList datos{lector_.nserie, lector_.numero, lector_.tipo, NumeroSQL(2, lector_.version / 10),
                       FechaHoraSQL(Ahora()), b(lector_.bt), b(lector_.gsm), b(lector_.gprs)};
    // Adds a column only when there is a value for it. In the update or insert, a column left out
    // keeps what an existing row had, so a header without imei does not erase the stored one.
    // Columns, placeholders and values must grow together.
    auto opcional = [&](const char* col, const QString& v) {
        if (v.trimmed().isEmpty())
            return;
        columnas += QStringLiteral(", ") + QString::fromLatin1(col);
        valores += QStringLiteral(", ?");
        datos << v.trimmed();
    };
    opcional("imei", lector_.imei);
    opcional("iccid", lector_.iccid);
    opcional("ds1994", lector_.rom);
    opcional("name", lector_.nombre);
    if ((lector_.tipo == QLatin1String("NG") || lector_.tipo == QLatin1String("NP")) && !lector_.tel.isEmpty()
        && lector_.tel != QLatin1String("KORVANEL.M2M"))
        opcional("tel", lector_.tel);
    const QString sql = QStringLiteral("update or insert into readers (") + columnas + QStringLiteral(") values (") + valores
        + QLatin1Char(')');
    try {
        Transaccion t(db_);
        ::Ejecutar(db_, sql, datos);
        t.confirmar();
    } catch (const std::exception& e) {
        Alerta(QStringLiteral("Error en ActualizarDatosLector:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
    }
}

// Completes a reading with what the database holds on its point. The left join keeps points that
// have no client. When the point is not found or the query fails, tipopunto is left as it came,
// and GuardarLectura takes an empty one as the sign to leave out all the point columns.
void TCaptura::LeerDatosPunto(RegistroCaptura& r)
{
    try {
        QSqlQuery q = ::Ejecutar(db_,
                                 QStringLiteral("select b.type, b.main, b.ordered, b.inspparam, b.name as buttonname, b.client, "
                                                "c.name as clientname from buttons b left join clients c on b.client = c.code "
                                                "where b.code = ?"),
                                 {r.punto});
        if (!Siguiente(q))
            return;
        r.tipopunto = TextoBD(q.value(0));
        r.nombrepunto = QuitarComillas(TextoBD(q.value(4)));
        r.patron = BooleanoBD(q.value(1));
        r.ordenada = BooleanoBD(q.value(2));
        r.calidad = q.value(3).toInt();
        const int cliente = q.value(5).toInt();
        if (cliente > 0) {
            r.cliente = cliente;
            r.nombrecliente = TextoBD(q.value(6)).replace(QLatin1Char('\''), QLatin1Char('`'));
        }
    } catch (const std::exception&) {
        // The defaults stay.
    }
}

// Fills registros_ through a callback that receives each reading. On KORSEC the callback also
// looks up the point, and the client found there may add its own forwards, so reenvios_ can
// already hold entries before the reader's own are searched.
bool TCaptura::InterpretarFichero(const QByteArray& contenido, QString& error)
{
    registros_.clear();
    try {
        LeerRegistrosCaptura(
            contenido, lector_, a_->hora_local,
            [this](RegistroCaptura& r) {
                if (korsec()) {
                    r.status = 0;
                    LeerDatosPunto(r);
                    if (o_.buscar_reenv_clientes && r.cliente > 0)
                        BuscarReenviosCliente(db_, r.cliente, reenvios_);
                }
                registros_.push_back(r);
            },
            [this](const QString& t) { Alerta(t); });
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    // A file giving fewer readings than its header declares counts as unreadable: 118 of 120
    // fails, with no reason in error, while 121 would pass.
    return int(registros_.size()) >= lector_.lecturas;
}

bool TCaptura::GenerarFicheroReenvio(const TReenvio& r, const QString& fichero, QString& error)
{
    // Grouping is for PDFs on KORSEC when the settings ask for it, and only for forwards with no
    // client of their own.
    const bool porCliente = r.formato == QLatin1String("pdf") && r.cliente == 0 && korsec() && a_->reenvios_agrupar;
    const std::vector<RegistroCaptura> lecturas = LecturasReenvio(registros_, lector_, r, porCliente);
    if (lecturas.empty()) {
        Alerta(QStringLiteral("El dataset para en reenvío ") + fichero + QStringLiteral(" está vacío"));
        return false;
    }
    if (r.formato == QLatin1String("txt"))
        return GenerarFicheroTxt(fichero, lector_, lecturas, error);
    if (r.formato == QLatin1String("pdf")) {
        TFormPDFCAP inf;
        inf.titulo = QStringLiteral("Listado de puntos capturados") + QStringLiteral(":");
        inf.subtitulo = SubtituloInformeCaptura(lector_, Ahora().date());
        inf.agruparPorCliente = porCliente;
        try {
            inf.logo = LeerLogoPerfil(db_, korsec(), a_->perfil, 0).imagen;
        } catch (const std::exception&) {
        }
        const bool ok = inf.ExportarPDF(fichero, lecturas, error);
        if (!error.isEmpty())
            Alerta(QStringLiteral("Error en GenerarFicheroReenvio:\r\r") + error);
        return ok;
    }
    return false;
}

bool TCaptura::GenerarReenvios(const QString& ruta)
{
    const QString origen = ruta;
    if (!QFile::exists(origen)) {
        if (exhaustivo())
            Evento(TipoEvento::FalloTecnico,
                   QStringLiteral("Error al generar los ficheros de reenvío") + QLatin1Char(' ')
                       + QStringLiteral("No se encuentra el fichero de origen: %1").arg(origen),
                   QString());
        return false;
    }
    const QString salida = capc_Exportar(carpeta_);
    if (!QDir(salida).exists())
        QDir().mkpath(salida);
    if (!QDir(salida).exists()) {
        if (exhaustivo())
            Evento(TipoEvento::FalloTecnico,
                   QStringLiteral("Error al generar los ficheros de reenvío") + QLatin1Char(' ')
                       + QStringLiteral("No se podido crear la carpeta de salida."),
                   QString());
        return false;
    }
    // Tried and queued are counted apart so that the caller gets true only when every forward
    // reached the queue: three forwards with two queued give false. A forward that throws before
    // being queued counts as tried only, and the loop goes on with the next.
    int intentados = 0;
    int encolados = 0;
    bool ocultar = false;
    // Every forward of a file begun is built and queued, also while closing
    // (only the pauses are cut short): a file left half forwarded would be
    // auto-captured and renamed without the rest, or forwarded twice later.
    for (auto it = reenvios_.rbegin(); it != reenvios_.rend(); ++it) {
        ++intentados;
        const TReenvio& r = *it;
        try {
            const QString fichero = NombreFicheroReenvio(salida, QFileInfo(ruta).fileName(), r);
            if (QFile::exists(fichero) && !QFile::remove(fichero))
                Alerta(QStringLiteral("Error en GenerarReenvios en llamada a DeleteFile:\r\r") + fichero);
            if (!QFile::exists(fichero)) {
                // The kor format is the original file itself, copied; the others are built from
                // the readings in memory.
                if (r.formato == QLatin1String("kor")) {
                    QFile::copy(origen, fichero);
                    // Only noted here: later forwards may still have to copy the original, so
                    // renaming it to .env waits until the loop ends.
                    if (a_->reenvios_ocultar)
                        ocultar = true;
                } else {
                    QString error;
                    if (!GenerarFicheroReenvio(r, fichero, error) && exhaustivo())
                        Evento(TipoEvento::FalloTecnico,
                               QStringLiteral("Error generando fichero \"") + fichero + QStringLiteral(": ") + error, QString());
                }
            }
            capc_Pausa(PausasCapturaActuales().trasReenvioMs);
            if (QFile::exists(fichero)) {
                CopiaCola c;
                c.alertarFalloEmail = false;
                if (NuevoReenvioCola(db_, fichero, r.destinatarios,
                                     QStringLiteral("Lector") + QLatin1Char(' ') + QString::number(lector_.numero), c)) {
                    ++encolados;
                    PedirAVentana(PeticionVentana::ActColas);
                }
            } else if (exhaustivo()) {
                Evento(TipoEvento::FalloTecnico,
                       QStringLiteral("Error al generar los ficheros de reenvío") + QLatin1Char(' ')
                           + QStringLiteral("No se ha podido crear el fichero de salida %1").arg(fichero),
                       QString());
            }
        } catch (const std::exception& e) {
            Alerta(QStringLiteral("Error en GenerarReenvios:\r") + QString::fromUtf8(e.what()));
        }
    }
    if (ocultar && QFile::exists(origen))
        QFile::rename(origen, capc_CambiarExtension(origen, QStringLiteral(".env")));
    return intentados == encolados && intentados == int(reenvios_.size());
}

// Stores one reading in a transaction of its own, with different columns on KORSEC. Column list,
// placeholders and bound values run in parallel, and whatever is added to one must be added to the
// others at the same place. The 'F' for man is written into the text and so has no bound value.
void TCaptura::GuardarLectura(const RegistroCaptura& r)
{
    const int rcs = int(CalcularRCS(lector_.nserie, lector_.numero, r.punto, r.fechahoragmt));
    QString columnas;
    QString valores;
    QVariantList datos;
    if (!korsec()) {
        columnas = QStringLiteral("id, series, reader, datetime, button, rorder, utc, localdatetime, man, rcs");
        valores = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, 'F', ?");
        datos = {capid_, lector_.nserie, lector_.numero, r.fechahoragmt, r.punto, r.orden, r.utc, r.fechahora, rcs};
        if (r.status > 0) {
            columnas += QStringLiteral(", comments");
            valores += QStringLiteral(", ?");
            datos << QString::number(r.status);
        }
    } else {
        columnas = QStringLiteral("id, series, reader, datetime, rorder, utc, localdatetime, button, readername");
        valores = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, ?");
        datos = {capid_, lector_.nserie, lector_.numero, r.fechahoragmt, r.orden, r.utc, r.fechahora, r.punto, lector_.nombre};
        if (!r.tipopunto.isEmpty()) {
            // Client and quality are stored as null rather than 0 when they are below 1; this null
            // carries the integer type.
            const QVariant nulo(QMetaType(QMetaType::Int));
            columnas += QStringLiteral(", buttontype, buttonmain, buttonordered, buttonname, client, clientname, inspparam");
            valores += QStringLiteral(", ?, ?, ?, ?, ?, ?, ?");
            datos << r.tipopunto << QString(r.patron ? QStringLiteral("T") : QStringLiteral("F"))
                  << QString(r.ordenada ? QStringLiteral("T") : QStringLiteral("F")) << r.nombrepunto
                  << (r.cliente < 1 ? nulo : QVariant(r.cliente)) << r.nombrecliente
                  << (r.calidad < 1 ? nulo : QVariant(r.calidad));
        }
        columnas += QStringLiteral(", rcs");
        valores += QStringLiteral(", ?");
        datos << rcs;
    }
    const QString sql =
        QStringLiteral("update or insert into hcaps (") + columnas + QStringLiteral(") values (") + valores + QLatin1Char(')');
    try {
        Transaccion t(db_);
        ::Ejecutar(db_, sql, datos);
        t.confirmar();
    } catch (const std::exception& e) {
        Alerta((korsec() ? QStringLiteral("Error de inserción en GuardarLecturaSeg:\r")
                         : QStringLiteral("Error de inserción en GuardarLecturaMant:\r"))
               + QStringLiteral("ErrorBaseDatos\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\rSql: ") + sql);
    }
}

bool TCaptura::AutoCapturarRegistros()
{
    std::size_t n = 0;
    try {
        for (const RegistroCaptura& r : registros_) {
            GuardarLectura(r);
            ++n;
        }
    } catch (const std::exception& e) {
        Alerta(QStringLiteral("Error en AutoCapturarRegistros:\r") + QString::fromUtf8(e.what()));
    }
    return n >= registros_.size();
}

void TCaptura::EnviarAvisoDescarga(const QString& resumen)
{
    const QString destino = a_->movil_avisos.trimmed();
    if (destino.isEmpty())
        return;
    try {
        QString texto = QStringLiteral("Realizada descarga de %1#%2 (%3) desde telefono %4 con %5 lecturas.")
                            .arg(lector_.nserie)
                            .arg(lector_.numero)
                            .arg(lector_.nombre, o_.telefono)
                            .arg(lector_.lecturas);
        if (!resumen.isEmpty())
            texto += QStringLiteral("\r\n\r\n") + resumen;
        CopiaCola c;
        c.alertarFalloEmail = false;
        // An at sign in the configured destination makes the notice an e-mail; anything else is
        // taken as a phone number and goes as an SMS.
        const bool ok = destino.contains(QLatin1Char('@')) ? NuevoEmailCola(db_, 0, destino, texto, QString(), c)
                                                            : NuevoAvisoCola(db_, 0, destino, texto, TipoAviso::SMS, c);
        if (ok)
            PedirAVentana(PeticionVentana::ActColas);
        if (exhaustivo())
            Evento(TipoEvento::FicherosYDescargas, QStringLiteral("Enviado aviso de nueva descarga a %1").arg(a_->movil_avisos),
                   a_->movil_avisos);
    } catch (const std::exception& e) {
        Alerta(QStringLiteral("Error en EnviarAvisoDescarga:\r") + QString::fromUtf8(e.what()));
    }
}

// Starts one capture thread for the batch; tracked until it ends.
void capc_Lanzar(OpcionesCaptura o)
{
    // Nothing starts once the program is closing: its files stay for the next run.
    if (o.ficheros.isEmpty() || cerrando_programa.load())
        return;
    {
        capc_Registro& r = capc_Reg();
        std::lock_guard<std::mutex> l(r.m);
        r.parar = false;
        // Counted before the thread exists, so a wait that starts right after the launch cannot
        // find zero and return early.
        ++r.vivos;
    }
    std::thread([o = std::move(o)]() mutable {
        try {
            // TCaptura is a temporary, destroyed at the end of this statement, before the count
            // below goes down. An exception leaving a thread would end the program, hence the
            // catch for everything.
            TCaptura(std::move(o)).Correr();
        } catch (...) {
            AlertaDesdeHilo(QStringLiteral("Error en TCaptura.Execute"));
        }
        capc_Registro& r = capc_Reg();
        std::lock_guard<std::mutex> l(r.m);
        --r.vivos;
        // Notified with the lock held and as the last step: the thread is detached and cannot be
        // joined, so the count is what tells others that it has ended.
        r.cambio.notify_all();
    }).detach();
}

QStringList capc_Nombres(const QStringList& ficheros)
{
    QStringList r;
    for (const QString& f : ficheros) {
        // Any folder is dropped, whichever separator it was written with.
        QString n = f;
        // Both C:\cap\a.kor and cap/a.kor give a.kor; a path ending in a separator gives an empty
        // name and is dropped. What remains is looked for in the capture folder.
        const qsizetype barra = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
        if (barra >= 0)
            n = n.mid(barra + 1);
        if (!n.isEmpty() && n != QLatin1String(".") && n != QLatin1String(".."))
            r << n;
    }
    return r;
}

OpcionesCaptura capc_Opciones(const QStringList& ficheros, bool avisar, bool autocapturar, bool buscar_reenv,
                              const QString& telefono, const QString& terminal)
{
    OpcionesCaptura o;
    o.ficheros = capc_Nombres(ficheros);
    o.avisar = avisar;
    o.autocapturar = autocapturar;
    o.buscar_reenv = buscar_reenv;
    o.buscar_reenv_clientes = buscar_reenv && instalacion.tipodatos == kKorsec;
    o.telefono = telefono;
    o.terminal = terminal;
    return o;
}
}  // namespace

// The text is split at commas, so a file name that holds a comma needs LanzarCapturaLista instead.
void LanzarCaptura(const QString& ficheros, bool avisar, bool autocapturar, bool buscar_reenv, const QString& telefono,
                   const QString& terminal)
{
    LanzarCapturaLista(ficheros.split(QLatin1Char(','), Qt::SkipEmptyParts), avisar, autocapturar, buscar_reenv, telefono,
                       terminal);
}

void LanzarCapturaLista(const QStringList& ficheros, bool avisar, bool autocapturar, bool buscar_reenv,
                        const QString& telefono, const QString& terminal)
{
    capc_Lanzar(capc_Opciones(ficheros, avisar, autocapturar, buscar_reenv, telefono, terminal));
}

// The settings are read at launch to fill the options: readings are stored only if both
// auto-capture settings are on, the reader's forwards are searched when reenviar is on, and
// notices are asked for in either case.
void LanzarAutoCaptura(const QStringList& ficheros, const QString& telefono, const QString& terminal)
{
    const auto a = Ajustes();
    LanzarCapturaLista(ficheros, true, a->autocap_habilitado && a->autocap, a->reenviar, telefono, terminal);
}

// Forwards one file to recipients given by hand, with one forward per recipient and format.
// Nothing is stored and the reader's configured forwards are not searched, so the file is not
// renamed to .tmp, though a kor forward may turn it into .env. The 0 leaves each forward without a
// client, so a PDF can still be grouped by client.
void LanzarReenvioManual(const QString& fichero, const QString& destinatarios_kor, const QString& destinatarios_pdf,
                         const QString& destinatarios_txt, bool clientes)
{
    OpcionesCaptura o = capc_Opciones({fichero}, false, false, false, {}, {});
    o.buscar_reenv_clientes = clientes;
    for (const QString& d : DividirDestinatarios(destinatarios_kor))
        o.manuales.push_back({0, d, QStringLiteral("kor")});
    for (const QString& d : DividirDestinatarios(destinatarios_pdf))
        o.manuales.push_back({0, d, QStringLiteral("pdf")});
    for (const QString& d : DividirDestinatarios(destinatarios_txt))
        o.manuales.push_back({0, d, QStringLiteral("txt")});
    capc_Lanzar(std::move(o));
}

// Callers join file names directly to the result, so a folder is returned with its final slash:
// C:\gsm becomes C:/gsm/. An empty setting stays empty instead of turning into the root folder.
QString CarpetaCapturas(const AjustesCentral& a)
{
    QString c = a.ruta_gsm.trimmed();
    if (c.isEmpty())
        return {};
    c.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!c.endsWith(QLatin1Char('/')))
        c += QLatin1Char('/');
    return c;
}

QString CarpetaExportCapturas(const AjustesCentral& a)
{
    const QString c = CarpetaCapturas(a);
    // Without this test an empty setting would give the relative folder Export/.
    return c.isEmpty() ? QString() : capc_Exportar(c);
}

int CapturasEnCurso()
{
    capc_Registro& r = capc_Reg();
    std::lock_guard<std::mutex> l(r.m);
    return r.vivos;
}

// Waits until no capture thread is left: up to ms milliseconds, or without limit when ms is
// negative. With parar the pauses are cut short and running batches begin no further file. The
// detached threads use the registry until their last step, so the program has to wait here before
// its static data is destroyed.
bool EsperarCapturas(int ms, bool parar)
{
    capc_Registro& r = capc_Reg();
    std::unique_lock<std::mutex> l(r.m);
    if (parar)
        r.parar = true;
    r.cambio.notify_all();
    auto listo = [&r] { return r.vivos == 0; };
    if (ms < 0)
        r.cambio.wait(l, listo);
    else
        r.cambio.wait_for(l, std::chrono::milliseconds(ms), listo);
    const bool ninguno = r.vivos == 0;
    // After a timeout the stop request stays in force for the threads still running; it is
    // withdrawn here only once all of them have ended.
    if (ninguno)
        r.parar = false;
    return ninguno;
}

void EstablecerPausasCaptura(const PausasCaptura& p)
{
    capc_Registro& r = capc_Reg();
    std::lock_guard<std::mutex> l(r.m);
    r.pausas = p;
}

PausasCaptura PausasCapturaActuales()
{
    capc_Registro& r = capc_Reg();
    std::lock_guard<std::mutex> l(r.m);
    return r.pausas;
}

}  // namespace central
