#include "korcentral/engine/recepcion_http.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/receptor_hilos.h"
#include "platform/cliente_http.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <optional>

namespace central {

namespace {

const QString kOrigenRecepcionM2M = QStringLiteral("korvanel.m2m");

// The server as the settings name it, without scheme or trailing "/".
QString ServidorRecepcionM2M(const AjustesCentral& a)
{
    QString s = a.m2m_servidor.trimmed();
    for (const QLatin1String esquema : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (s.startsWith(esquema, Qt::CaseInsensitive)) {
            s.remove(0, esquema.size());
            break;
        }
    }
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s.isEmpty() ? kServidorM2MPorDefecto : s;
}

// A savepoint around a contact: what a failing contact wrote is undone, the
// reading and the rest of the reply stay.
class PuntoGuardadoRecepcion {
public:
    explicit PuntoGuardadoRecepcion(QSqlDatabase db) : db_(db)
    {
        try {
            Ejecutar(db_, QStringLiteral("savepoint contacto_http"));
            activo_ = true;
        } catch (const ErrorBaseDatos&) {
        }
    }
    void deshacer()
    {
        if (!activo_)
            return;
        activo_ = false;
        try {
            Ejecutar(db_, QStringLiteral("rollback to savepoint contacto_http"));
        } catch (const ErrorBaseDatos&) {
        }
    }
    ~PuntoGuardadoRecepcion()
    {
        if (!activo_)
            return;
        try {
            Ejecutar(db_, QStringLiteral("release savepoint contacto_http only"));
        } catch (const ErrorBaseDatos&) {
        }
    }

private:
    QSqlDatabase db_;
    bool activo_ = false;
};

}  // namespace

// --- Reply parsing and storage ---------------------------------------------------

RecepcionM2M::RecepcionM2M(QSqlDatabase db, Entorno entorno, const OpcionesRecepcionHTTP& opciones)
    : db_(db), e_(std::move(entorno)), op_(opciones)
{
}

void RecepcionM2M::Alerta(const QString& texto)
{
    if (op_.alerta)
        op_.alerta(texto);
    else
        AlertaDesdeHilo(texto);
}

void RecepcionM2M::NuevoEvento(int tipo, const QString& texto)
{
    if (modo_supervisor || !enlace_datos.load())
        return;
    CopiaEscritor copia;
    copia.fechaEnSentencia = true;
    if (EscribirEvento(db_, 0, 0, tipo, texto, kOrigenRecepcionM2M, copia))
        eventos_ = true;
}

QString RecepcionM2M::NombreLector(const QString& serie, int numero)
{
    const QString sql = QStringLiteral("select name\nfrom readers\nwhere series = ?\nand code = ?");
    if (!sentencias_)
        return TextoBD(ValorUnico(db_, sql, {serie, numero}));
    const QPair<QString, int> clave(serie, numero);
    auto it = lectores_.constFind(clave);
    if (it == lectores_.constEnd())
        it = lectores_.insert(clave, TextoBD(sentencias_->ValorUnico(sql, {serie, numero})));
    return it.value();
}

ResultadoRespuestaHTTP RecepcionM2M::ProcesarRespuestaHTTP(const QString& fichero, bool pendiente, int idMostrado)
{
    ResultadoRespuestaHTTP res;
    sonado_ = false;
    QFile f(fichero);
    if (!f.exists())
        return res;
    if (!f.open(QIODevice::ReadOnly)) {
        res.resultado = -1;
        res.fallo = true;
        res.codigo = -1;
        res.mensaje = QStringLiteral("No se puede abrir la respuesta: ") + f.errorString();
        return res;
    }
    QString primera;
    bool larga = false;
    // An empty reply (or an empty first line) holds nothing: no records.
    if (!LeerLineaM2M(f, primera, &larga) || primera.trimmed().isEmpty())
        return res;
    const CabeceraM2M cab = LeerCabeceraM2M(primera, e_.serie, pendiente, ProgramaM2M::KorCentral);
    if (cab.tipo == CabeceraM2M::ErrorServidor) {
        // Whatever its length: "ERROR: 1002" with its line end is as short
        // as an empty reply, and is still a failed poll.
        res.resultado = cab.codigoError > 0 ? -cab.codigoError : -1;
        res.codigo = res.resultado;
        res.fallo = true;
        res.mensaje = cab.error;
        return res;
    }
    if (cab.tipo != CabeceraM2M::Datos) {
        // Not this installation's reply: nothing is read, the poll failed.
        res.resultado = -1;
        res.codigo = -1;
        res.fallo = true;
        res.mensaje = cab.error;
        return res;
    }
    if (pendiente) {
        const int h = cab.ultimoId;
        if (h > 0 && h < idMostrado) {
            // The server's last id moves the stored position back (it lost
            // records, or was restored): they are asked for again.
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("update br_status set gprsid = ? where gprsid > ?"), {h, h});
            t.confirmar();
            idAtras_ = h;
        }
        res.resultado = cab.cuenta;
        return res;
    }

    Transaccion t(db_);
    // A batch holds up to thousands of records: their statements are
    // prepared once.
    sentencias_ = std::make_unique<SentenciasPreparadas>(db_);
    lectores_.clear();
    sesionEscrita_ = false;
    struct Soltar {
        RecepcionM2M* r;
        ~Soltar() { r->sentencias_.reset(); }
    } soltar{this};
    QString linea;
    while (LeerLineaM2M(f, linea, &larga)) {
        const LineaM2M l = LeerLineaRegistroM2M(linea, larga, ProgramaM2M::KorCentral);
        if (l.tipo == LineaM2M::Fin)
            break;
        if (l.tipo == LineaM2M::Incorrecta) {
            if (!res.mensaje.isEmpty())
                res.mensaje += QStringLiteral("\r\n");
            res.mensaje += QStringLiteral("registro incorrecto:") + QStringLiteral("\r") + linea;
            continue;
        }
        QString error;
        const Registro hecho = l.registro.id > 0 ? ProcesarRegistroHTTP(l.registro, linea, l.problema, error)
                                                 : Registro::Saltado;
        if (hecho == Registro::Guardado) {
            res.resultado = l.registro.id;
            ++res.guardados;
            continue;
        }
        if (hecho == Registro::NoGuardado) {
            // The reply ends here: the stored part is kept, this record comes again.
            res.fallo = true;
            res.codigo = -1;
            if (!res.mensaje.isEmpty())
                res.mensaje += QStringLiteral("\r\n");
            res.mensaje += error;
            break;
        }
        Alerta(QStringLiteral("No se ha podido procesar registro hhtp:\r") + linea);
    }
    try {
        if (res.resultado > 0) {
            // The position moves with the readings, and only forward: KorMant
            // writes it too, and a stale value would book old contacts again.
            Ejecutar(db_, QStringLiteral("update br_status set gprsid = ? where gprsid < ?"),
                     {res.resultado, res.resultado});
        }
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        res.resultado = -1;
        res.codigo = -1;
        res.fallo = true;
        res.guardados = 0;
        res.mensaje = QStringLiteral("Error en ProcesarRespuestaHTTP:\r") + e.texto();
    }
    return res;
}

RecepcionM2M::Registro RecepcionM2M::ProcesarRegistroHTTP(const RegistroM2M& r, const QString& linea,
                                                         const QString& problema, QString& error)
{
    const bool korsec = e_.tipodatos == kKorsec;
    if (!problema.isEmpty()) {
        if (e_.exhaustivo)
            NuevoEvento(TipoEvento::FicherosYDescargas,
                        QStringLiteral("Recibida baliza de lectura con formato incorrecto: %1").arg(problema));
        Alerta(QStringLiteral("HTTP: ") + QStringLiteral("Baliza mal:\r%1").arg(problema) + QStringLiteral("\r\r"));
        return Registro::Saltado;
    }
    // The program's sound routine; once per reply, as a reply of many
    // readings would restart the same sound for each of them.
    if (!sonado_ && !e_.sonidoLectura.trimmed().isEmpty()) {
        sonado_ = true;
        if (const auto& sonido = SalidasAlertaMantenimiento().sonido)
            sonido(e_.sonidoLectura);
    }
    try {
        RefrescarSesion();
        if (korsec)
            GuardarLectura(r);
        else
            GuardarLecturaMant(r);
    } catch (const ErrorBaseDatos& e) {
        error = (korsec ? QStringLiteral("Error en GuardarLectura:\r") : QStringLiteral("Error en GuardarLecturaMant:\r"))
            + e.texto() + QStringLiteral("\r\r") + linea;
        Alerta(error);
        return Registro::NoGuardado;
    }
    if (e_.onlinecpos) {
        // The program's contacts need no savepoint of their own (two
        // requests a reading): a contact writes by one statement, which the
        // database undoes whole when it fails, and its steps one by one
        // never let an error out once they have written (each failure is
        // handled where it happens). Another contact processing gets one.
        std::optional<PuntoGuardadoRecepcion> punto;
        if (korsec ? bool(op_.contactoKorsec) : bool(op_.contactoKormant))
            punto.emplace(db_);
        try {
            Contacto(r);
        } catch (const std::exception& e) {
            if (punto)
                punto->deshacer();
            Alerta(QStringLiteral("Error en ProcesarRegistroHTTP para ") + e_.tipodatos + QStringLiteral(":")
                   + QStringLiteral("\r\r") + QString::fromUtf8(e.what()));
        }
    }
    return Registro::Guardado;
}

void RecepcionM2M::RefrescarSesion()
{
    // Once per reply: every reading of it belongs to the same visit of session 0.
    if (sesionEscrita_)
        return;
    const QString sql = QStringLiteral(
        "update or insert into caps (id, datetime, username, machine) values (0, current_timestamp, ?, ?)");
    if (sentencias_)
        sentencias_->Ejecutar(sql, {e_.tipodatos, e_.nombrePC});
    else
        Ejecutar(db_, sql, {e_.tipodatos, e_.nombrePC});
    sesionEscrita_ = sentencias_ != nullptr;
}

namespace {
// The statement of a reading: prepared once per reply when a reply is being read.
void EjecutarLectura(SentenciasPreparadas* s, QSqlDatabase db, const QString& sql, const QVariantList& datos)
{
    if (s)
        s->Ejecutar(sql, datos);
    else
        Ejecutar(db, sql, datos);
}
}  // namespace

void RecepcionM2M::GuardarLecturaMant(const RegistroM2M& r)
{
    const QDateTime gmt = r.lectura.fechahoragmt;
    const QDateTime local = SumarSegundos(gmt, 3600LL * r.lector.utc_desp);
    QString columnas = QStringLiteral("id, series, reader, datetime, button, rorder, utc, localdatetime, man, rcs");
    QString valores = QStringLiteral("0, ?, ?, ?, ?, ?, ?, ?, 'F', ?");
    QVariantList datos{r.lector.nserie, r.lector.numero, gmt, r.lectura.punto, r.lector.orden, r.lector.utc_desp, local,
                       int(CalcularRCS(r.lector.nserie, r.lector.numero, r.lectura.punto, gmt))};
    if (r.lectura.status != 0) {
        columnas += QStringLiteral(", comments");
        valores += QStringLiteral(", ?");
        datos << QString::number(r.lectura.status);
    }
    EjecutarLectura(sentencias_.get(), db_,
                    QStringLiteral("update or insert into hcaps (") + columnas + QStringLiteral(") values (") + valores
                        + QLatin1Char(')'),
                    datos);
}

void RecepcionM2M::GuardarLectura(const RegistroM2M& r)
{
    // One request a reading, however many readers and points its reply
    // names: the statement that stores it takes the reader's name and the
    // point's columns (a point unknown in buttons: none of them), names
    // without single quotes as the other writers of the readings table
    // store them, a point's client or inspection below 1 as none.
    const QDateTime gmt = r.lectura.fechahoragmt;
    const QDateTime local = SumarSegundos(gmt, 3600LL * r.lector.utc_desp);
    static const QString sql = QStringLiteral(R"(execute block (
  se type of column hcaps.series = ?, rd type of column hcaps.reader = ?, gmt type of column hcaps.datetime = ?,
  ord type of column hcaps.rorder = ?, zona type of column hcaps.utc = ?, loc type of column hcaps.localdatetime = ?,
  pt type of column hcaps.button = ?, rcs type of column hcaps.rcs = ?)
as
declare variable lector type of column hcaps.readername;
declare variable hay integer = 0;
declare variable nombre type of column buttons.name;
declare variable tipo type of column buttons.type;
declare variable principal type of column buttons.main;
declare variable ordenado type of column buttons.ordered;
declare variable insp type of column buttons.inspparam;
declare variable cliente type of column buttons.client;
declare variable nombrecli type of column clients.name;
begin
  select trim(trailing from name) from readers where series = :se and code = :rd into :lector;
  select first 1 1, b.name, b.type, b.main, b.ordered, b.inspparam, b.client, c.name
    from buttons b left join clients c on b.client = c.code
   where b.code = :pt
    into :hay, :nombre, :tipo, :principal, :ordenado, :insp, :cliente, :nombrecli;
  if (hay = 1) then
    update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, readername, buttontype,
                                 buttonmain, buttonordered, buttonname, client, clientname, inspparam, rcs)
      values (0, :se, :rd, :gmt, :ord, :zona, :loc, :pt, :lector, trim(trailing from :tipo),
              iif(trim(trailing from :principal) = 'T', 'T', 'F'), iif(trim(trailing from :ordenado) = 'T', 'T', 'F'),
              replace(trim(trailing from :nombre), '''', '`'), iif(coalesce(:cliente, 0) < 1, null, :cliente),
              replace(trim(trailing from :nombrecli), '''', '`'), iif(coalesce(:insp, 0) < 1, null, :insp), :rcs);
  else
    update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, readername, rcs)
      values (0, :se, :rd, :gmt, :ord, :zona, :loc, :pt, :lector, :rcs);
end)");
    EjecutarLectura(sentencias_.get(), db_, sql,
                    {r.lector.nserie, r.lector.numero, gmt, r.lector.orden, r.lector.utc_desp, local, r.lectura.punto,
                     int(CalcularRCS(r.lector.nserie, r.lector.numero, r.lectura.punto, gmt))});
}

void RecepcionM2M::Contacto(const RegistroM2M& r)
{
    ContextoContacto c;
    c.db = db_;
    c.eventos.fechaEnSentencia = true;
    c.ahora = op_.ahora;
    // Inside a reply, the contacts' statements are prepared once for all its
    // readings.
    c.sentencias = sentencias_.get();
    LecturaContacto l;
    l.serie = r.lector.nserie;
    l.lector = r.lector.numero;
    l.punto = r.lectura.punto;
    l.gmt = r.lectura.fechahoragmt;
    l.zonaHoraria = r.lector.utc_desp;
    if (e_.tipodatos == kKorsec) {
        if (op_.contactoKorsec)
            op_.contactoKorsec(c, l);
        else
            ProcesarControlPos(c, l);
    } else {
        if (op_.contactoKormant)
            op_.contactoKormant(c, l);
        else
            ProcesarControlPosMant(c, l);
    }
}

// --- The thread --------------------------------------------------------------------

THiloRecepcionHTTP::THiloRecepcionHTTP(OpcionesRecepcionHTTP opciones, PerfilHilo perfil, QObject* parent)
    : THiloHTTP(std::move(perfil), parent), op_(std::move(opciones))
{
}

void THiloRecepcionHTTP::SetID(int i) { idHttp_ = i; }

void THiloRecepcionHTTP::PedirConsultaPendientes() { pedirPendientes_ = true; }

QDateTime THiloRecepcionHTTP::UltimaHoraHTTP() const
{
    QMutexLocker l(&mutexHora_);
    return horaHttp_;
}

QDateTime THiloRecepcionHTTP::ahora() const { return op_.ahora ? op_.ahora() : Ahora(); }

void THiloRecepcionHTTP::Alerta(const QString& texto)
{
    if (op_.alerta)
        op_.alerta(texto);
    else
        AlertaDesdeHilo(texto);
}

void THiloRecepcionHTTP::NuevoEvento(QSqlDatabase db, int tipo, const QString& texto)
{
    if (modo_supervisor || !enlace_datos.load())
        return;
    CopiaEscritor copia;
    copia.fechaEnSentencia = true;
    if (EscribirEvento(db, 0, 0, tipo, texto, kOrigenRecepcionM2M, copia))
        MarcarEventos();
}

RecepcionM2M::Entorno THiloRecepcionHTTP::Entorno(const AjustesCentral& a) const
{
    RecepcionM2M::Entorno e;
    e.serie = instalacion.nserie.trimmed();
    e.tipodatos = instalacion.tipodatos;
    e.nombrePC = instalacion.NombrePC.toUpper();
    e.onlinecpos = a.onlinecpos;
    e.exhaustivo = a.nivel_registro_eventos == 1;
    e.sonidoLectura = a.alerta_cpos_wav;
    return e;
}

int THiloRecepcionHTTP::LeerIDM2M(QSqlDatabase db)
{
    const int id = ValorUnico(db, QStringLiteral("select gprsid from br_status")).toInt();
    etiqueta_ = id;
    return id;
}

void THiloRecepcionHTTP::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    if (pedirPendientes_.exchange(false))
        ConsultarRegistrosPendientes(db, a);
    ProcesarHTTP(db, a);
}

void THiloRecepcionHTTP::ProcesarHTTP(QSqlDatabase db, const AjustesCentral& a)
{
    // A position stored meanwhile (by KorMant or the configuration) is taken up.
    if (idHttp_.load() == 0)
        idHttp_ = LeerIDM2M(db);
    QDateTime desde = UltimaHoraHTTP();
    if (idHttp_.load() == 0 && !desde.isValid()) {
        desde = QDateTime(ahora().date().addDays(-1), QTime(0, 0));
        QMutexLocker l(&mutexHora_);
        horaHttp_ = desde;
    }
    const int id = idHttp_.load();
    const int resultado = id < 1 ? DescargarHTTPFecha(db, a, desde) : DescargarHTTPId(db, a, id);
    if (resultado < 0)
        return;
    {
        QMutexLocker l(&mutexHora_);
        horaHttp_ = ahora();
    }
    if (resultado > idHttp_.load()) {
        // The status row moved with the reply's readings, in its transaction.
        idHttp_ = resultado;
        etiqueta_ = resultado;
    }
}

THiloRecepcionHTTP::Sondeo THiloRecepcionHTTP::Pedir(QSqlDatabase db, const AjustesCentral& a, const QString& ruta,
                                                     const QStringList& valores, bool pendiente, const QString& rutina)
{
    Sondeo s;
    // Read for every request: a code changed in KorMant counts from the next poll.
    const QString codigo = LeerCodigoInstalacion(db);
    if (codigo.isEmpty()) {
        s.sinCodigo = true;
        if (!avisadoSinCodigo_) {
            avisadoSinCodigo_ = true;
            Alerta(QStringLiteral("Error en ") + rutina
                   + QStringLiteral(":\rSu sistema no tiene asignado un código de instalación.\rPóngase en contacto con "
                                    "nuestro equipo de soporte para resolver esta situación."));
        }
        return s;
    }
    avisadoSinCodigo_ = false;
    const QByteArray url = UrlM2M(ServidorRecepcionM2M(a), a.m2m_ssl, ruta,
                                  QStringList{QStringLiteral("N=") + instalacion.nserie.trimmed(),
                                              DelegacionUrlM2M(codigo, a.m2m_cod_deleg)}
                                      + valores);
    const QString carpeta = op_.carpetaRespuestas.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/temp/")
        : op_.carpetaRespuestas + QLatin1Char('/');
    QDir().mkpath(carpeta);
    // A file of its own for every request (KorMant may be writing beside it).
    QTemporaryFile fichero(carpeta + QStringLiteral("temp_http") + ahora().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                           + QStringLiteral("_XXXXXX.m2m"));
    if (!fichero.open()) {
        Alerta(QStringLiteral("Error en ") + rutina + QStringLiteral(":\rNo se puede crear el fichero de respuesta: ")
               + fichero.errorString());
        return s;
    }
    fichero.close();

    OpcionesHttp op;
    op.segundosConexion = 10;
    op.segundosTotales = op_.segundosPeticion;
    op.segundosSinDatos = op_.segundosPeticion;
    op.maximoBytes = TamanoMaximoRespuestaM2M(pendiente);
    op.ficheroCA = op_.ficheroCA;
    op.parada = &BanderaParada();
    op.cabeceras << QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    ClienteHttp cliente(op);
    const RespuestaHttp r = cliente.GetAFichero(url, fichero.fileName());
    s.codigoHttp = r.completa ? r.codigo : 0;
    if (!r.completa) {
        // A poll cut short because the thread is being stopped is no fault.
        if (BanderaParada().load())
            return s;
        Alerta(QStringLiteral("Error en ") + rutina + QStringLiteral(" en llamada a TIdHTTP.Get:\r")
               + QString::fromLatin1(url) + QStringLiteral("\r\r") + r.error);
        return s;
    }
    if (r.codigo != 200)
        return s;
    s.respondido = true;
    RecepcionM2M recepcion(db, Entorno(a), op_);
    s.r = recepcion.ProcesarRespuestaHTTP(fichero.fileName(), pendiente, etiqueta_.load());
    if (recepcion.EventosEscritos())
        MarcarEventos();
    if (recepcion.IdMovidoAtras() > 0) {
        idHttp_ = recepcion.IdMovidoAtras();
        etiqueta_ = recepcion.IdMovidoAtras();
    }
    return s;
}

int THiloRecepcionHTTP::DescargarHTTPId(QSqlDatabase db, const AjustesCentral& a, int id)
{
    const Sondeo s = Pedir(db, a, QStringLiteral("brenvia/lecturas"),
                           {QStringLiteral("I=") + QString::number(id), QStringLiteral("2")}, false,
                           QStringLiteral("DescargarHTTPId"));
    if (s.sinCodigo)
        return -1;
    if (!s.respondido) {
        ContarFallo(s.codigoHttp);
        return -1;
    }
    if (!s.r.mensaje.isEmpty())
        Alerta(QStringLiteral("Error en DescargarHTTPId:\r") + s.r.mensaje);
    if (s.r.fallo) {
        ContarFallo(s.r.codigo);
        // What was stored before a record that failed is kept, and the
        // position with it; the poll failed all the same.
        return s.r.resultado > 0 ? s.r.resultado : -1;
    }
    ContarExito(true);
    return s.r.resultado;
}

int THiloRecepcionHTTP::DescargarHTTPFecha(QSqlDatabase db, const AjustesCentral& a, const QDateTime& desde)
{
    const Sondeo s = Pedir(db, a, QStringLiteral("brenvia/lecturas"), {QStringLiteral("F=") + FechaHoraURL(desde)},
                           false, QStringLiteral("DescargarHTTPFecha"));
    if (s.sinCodigo)
        return -1;
    if (!s.respondido) {
        ContarFallo(s.codigoHttp);
        return -1;
    }
    if (!s.r.mensaje.isEmpty())
        Alerta(QStringLiteral("Error en DescargarHTTPFecha:\r") + s.r.mensaje);
    // A server error by date is a failed poll as much as by id.
    if (s.r.fallo) {
        ContarFallo(s.r.codigo);
        return s.r.resultado > 0 ? s.r.resultado : -1;
    }
    ContarExito(true);
    return s.r.resultado;
}

int THiloRecepcionHTTP::ConsultarRegistrosPendientes(QSqlDatabase db, const AjustesCentral& a)
{
    cuenta_ = -1;
    if (instalacion.nserie.trimmed().isEmpty())
        return -1;
    const int mostrado = LeerIDM2M(db);
    const Sondeo s = Pedir(db, a, QStringLiteral("brenvia/numlecturas"), {QStringLiteral("I=") + QString::number(mostrado)},
                           true, QStringLiteral("ConsultarRegistrosPendientes"));
    if (s.sinCodigo)
        return -1;
    if (!s.respondido) {
        Alerta(QStringLiteral("Error en ConsultarRegistrosPendientes:\rCódigo respuesta: ") + QString::number(s.codigoHttp));
        return -1;
    }
    if (!s.r.mensaje.isEmpty()) {
        NuevoEvento(db, TipoEvento::FalloTecnico, QStringLiteral("Error en descarga de balizas: ") + s.r.mensaje);
        Alerta(QStringLiteral("Error en ConsultarRegistrosPendientes:\r") + s.r.mensaje);
        return -1;
    }
    cuenta_ = s.r.resultado;
    return s.r.resultado;
}

}  // namespace central
