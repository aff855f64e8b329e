#include "kormant/readers/servidor_m2m.h"

#include "platform/ansi.h"
#include "platform/cliente_http.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

#include <limits>


namespace {

const QString kDescargandoM2M = QStringLiteral("Descargando registros M2M");
const QString kSinInterfazM2M = QStringLiteral(
    "No hay comunicación con el interfaz, por lo que no podrá realizar capturas.\r\r"
    "Revise la conexión y la configuración en la pantalla de \"Configuración\".\rSi lo ha conectado mediante un "
    "cable USB, asegúrese de que ha instalado correctamente el\rcontrolador necesario. (Consulte el manual de "
    "conexión del interfaz desde el menú de ayuda).");

bool SinSerieM2M()
{
    const QString s = instalacion.nserie.trimmed();
    return s.isEmpty() || s == QLatin1String("*");
}

const QString kSinCodigoInstalacionM2M = QStringLiteral(
    "Su sistema no tiene asignado un código de instalación.\rPóngase en contacto con nuestro equipo de soporte para "
    "resolver esta situación.");

// The server knows an installation only by its own code: without one no
// request goes out (the user is told when `avisar`).
bool SinCodigoInstalacionM2M(const AjustesM2M& a, QString& error, bool avisar)
{
    if (!a.codigo_instalacion.trimmed().isEmpty())
        return false;
    error = kSinCodigoInstalacionM2M;
    if (avisar)
        MostrarMensaje(kSinCodigoInstalacionM2M, 1, 0);
    return true;
}

constexpr qint64 kMinimo32M2M = std::numeric_limits<qint32>::min();
constexpr qint64 kMaximo32M2M = std::numeric_limits<qint32>::max();
// "registro incorrecto:" lines kept in the error text of one reply.
constexpr int kIncorrectosPorRespuestaM2M = 20;

// A reply file of its own in Temp/: "temp_http" + yyyymmdd_hhnnss + a unique
// part + ".m2m", created here (so no other request, of this program or
// another, can be given the same name) and removed whatever happens.
class FicheroRespuestaM2M {
public:
    bool crear(QString& error)
    {
        QDir().mkpath(dir_temp);
        f_.setFileTemplate(dir_temp + QStringLiteral("temp_http")
                           + Ahora().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral("_XXXXXX.m2m"));
        if (!f_.open()) {
            error = QStringLiteral("No se puede crear el fichero de respuesta: ") + f_.errorString();
            AlertaProgramacion(QStringLiteral("Error en FicheroRespuestaM2M:\r") + error);
            return false;
        }
        f_.close();   // the name stays ours until the object goes
        return true;
    }
    QString ruta() const { return f_.fileName(); }

private:
    QTemporaryFile f_;
};

// Masks the login password wherever it appears in a text, as typed and as
// percent-encoded, besides the "/P=" segment of any URL.
QString SinClaveM2M(const QString& texto, const QString& clave)
{
    QString t = OcultarClaveURL(texto);
    if (!clave.isEmpty()) {
        t.replace(clave, QStringLiteral("****"));
        t.replace(QString::fromLatin1(QUrl::toPercentEncoding(clave)), QStringLiteral("****"));
    }
    return t;
}

// One GET of the service. When it fails with 404 the first "m2m-server/" is
// taken out of the URL and the GET is repeated once. A failure leaves its text
// in `error` and a developer alert naming `rutina` (with the URL masked).
// The response counts as received only when the exchange completed: a body
// cut short is never taken for a reply.
// `segundos` bounds the whole exchange and `maximo` the size of the reply.
RespuestaHttp PeticionM2M(const AjustesM2M& a, QByteArray& url, const QString& fichero, const QString& rutina,
                          QString& error, int segundos, qint64 maximo, const QString& clave = {})
{
    OpcionesHttp op;
    op.segundosConexion = 10;
    op.segundosTotales = segundos;
    op.maximoBytes = maximo;
    op.ficheroCA = a.ficheroCA;
    op.cabeceras << QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    ClienteHttp cliente(op);
    auto pedir = [&] { return fichero.isEmpty() ? cliente.Get(url) : cliente.GetAFichero(url, fichero); };

    QElapsedTimer reloj;
    reloj.start();
    RespuestaHttp r = pedir();
    if (!r.correcta() && r.codigo == 404 && url.contains("m2m-server/")) {
        const int i = url.indexOf("m2m-server/");
        url.remove(i, int(qstrlen("m2m-server/")));
        // Both tries together keep within the request's time.
        cliente.opciones().segundosTotales = qMax(1, segundos - int(reloj.elapsed() / 1000));
        r = pedir();
    }
    if (!r.correcta()) {
        QString mensaje = r.error;
        if (mensaje.isEmpty())
            mensaje = QStringLiteral("HTTP ") + QString::number(r.codigo);
        error = SinClaveM2M(mensaje, clave);
        AlertaProgramacion(QStringLiteral("Error en ") + rutina + QStringLiteral(" en llamada a HTTP.Get:\r\n")
                           + SinClaveM2M(QString::fromLatin1(url), clave) + QStringLiteral("\r\r") + error);
        if (!r.completa)
            r.codigo = 0;   // nothing trustworthy arrived
    }
    return r;
}

void MostrarAvisoM2M(DescargaM2M& d, const QString& texto)
{
    if (d.aviso && d.aviso->isVisible())
        d.aviso->Setmens(texto);
}

void EscribirUltimoIDM2M(AjustesM2M& a, int id)
{
    QSqlDatabase db = ConexionPrincipal();
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_status set gprsid = ?"), {id});
    t.confirmar();
    a.Label_m2m_id = QString::number(id);
}

QString DelegacionM2M(const AjustesM2M& a, const QString& delegacion)
{
    return DelegacionUrlM2M(a.codigo_instalacion, delegacion);
}

// Stores one checked record as a reading of the download's session.
bool GuardarLecturaM2M(DescargaM2M& d, RegistroM2M& r);

// A developer alert of a download, within its allowance.
void AlertaDescargaM2M(DescargaM2M& d, const QString& texto)
{
    if (d.alertas < kAlertasPorDescargaM2M) {
        ++d.alertas;
        AlertaProgramacion(texto);
    } else {
        ++d.alertasOmitidas;
    }
}

// Readings of the download the database did not store because it failed
// (connection, transaction), as against those it refused for their values.
int FallosBaseM2M(const DescargaM2M& d)
{
    return d.captura.lecturasNoGuardadas() - d.captura.lecturasRechazadas();
}

}  // namespace

DescargaM2M::DescargaM2M()
{
    captura.alertar = [this](const QString& texto) { AlertaDescargaM2M(*this, texto); };
}

// ---------------------------------------------------------------------------

int LeerUltimoIDM2M()
{
    const QVariant v = ValorUnico(ConexionPrincipal(), QStringLiteral("select gprsid from br_status"));
    return v.isValid() && !v.isNull() ? v.toInt() : 0;
}

QString LeerCodigoDelegacion()
{
    const QVariant v = ValorUnico(ConexionPrincipal(), QStringLiteral("select m2mdcod\nfrom br_config"));
    return TextoBD(v).trimmed().toUpper();
}

bool NormalizarServidorM2M(AjustesM2M& a)
{
    QString s = a.m2m_servidor.trimmed().toLower();
    for (const QLatin1String esquema : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (s.startsWith(esquema)) {
            s.remove(0, esquema.size());
            break;
        }
    }
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    a.m2m_servidor = s;
    if (s.size() >= 9 && s.contains(QLatin1String("korvanel")))
        return true;
    MostrarMensaje(QStringLiteral("La dirección del servidor M2M no es válida"), 1, 0);
    return false;
}

int ProcesarRespuestaHTTP(AjustesM2M& a, const QString& fichero, QString& error, bool modoCuenta, DescargaM2M* d)
{
    error.clear();
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("No se puede abrir la respuesta: ") + f.errorString();
        return -1;
    }
    // The reply is read a line at a time: its size never becomes memory.
    QString primera, linea;
    bool larga = false;
    LeerLineaM2M(f, primera, &larga);
    if (primera.trimmed().isEmpty()) {
        bool vacia = true;
        while (vacia && LeerLineaM2M(f, linea))
            vacia = linea.trimmed().isEmpty();
        // A records reply with nothing in it holds no records.
        if (vacia && !modoCuenta)
            return 0;
    }
    const CabeceraM2M cabecera = LeerCabeceraM2M(primera, instalacion.nserie, modoCuenta);
    if (cabecera.tipo != CabeceraM2M::Datos) {
        // An error report, or a reply that is not this installation's: the
        // request failed, whatever came with it.
        error = cabecera.error;
        return -1;
    }

    if (modoCuenta) {
        // The server can move the download position back.
        qint64 mostrado = 0;
        LeerEnteroM2M(a.Label_m2m_id, kMinimo32M2M, kMaximo32M2M, mostrado);
        if (cabecera.ultimoId > 0 && cabecera.ultimoId < mostrado) {
            try {
                EscribirUltimoIDM2M(a, cabecera.ultimoId);
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en ProcesarRespuestaHTTP:\r") + QString::fromUtf8(e.what()));
            }
        }
        return cabecera.cuenta;
    }

    if (!d) {
        error = QStringLiteral("Descarga sin sesión de captura");
        return -1;
    }
    int resultado = 0;
    int incorrectos = 0;
    const int fallosAntes = FallosBaseM2M(*d);
    while (LeerLineaM2M(f, linea, &larga)) {
        const LineaM2M l = LeerLineaRegistroM2M(linea, larga);
        if (l.tipo == LineaM2M::Fin)
            break;
        if (l.tipo == LineaM2M::Incorrecta) {
            if (++incorrectos <= kIncorrectosPorRespuestaM2M) {
                if (!error.isEmpty())
                    error += QStringLiteral("\r\n");
                error += QStringLiteral("registro incorrecto:") + QStringLiteral("\r") + linea
                    + (larga ? QStringLiteral("…") : QString());
            }
            continue;
        }
        if (l.tipo == LineaM2M::Registro) {
            // A reading the database refuses for its values is left with its
            // alert and passed: asking for it again would stop every later download.
            RegistroM2M r = l.registro;
            GuardarLecturaM2M(*d, r);
            resultado = r.id;
        } else {
            if (!l.problema.isEmpty())
                AlertaDescargaM2M(*d, QStringLiteral("HTTP: ") + QStringLiteral("Baliza mal:\r%1").arg(l.problema));
            AlertaDescargaM2M(*d, QStringLiteral("No se ha podido procesar registro hhtp:\r") + linea);
        }
        ++d->procesados;
        MostrarAvisoM2M(*d, kDescargandoM2M + QStringLiteral(" ...") + QStringLiteral("\r\r")
                                + QString::number(d->procesados) + QStringLiteral(" de ")
                                + QString::number(d->pendientes));
    }
    if (incorrectos > kIncorrectosPorRespuestaM2M)
        error += QStringLiteral("\r\n") + QStringLiteral("(%1 registros incorrectos más)").arg(incorrectos - kIncorrectosPorRespuestaM2M);
    d->captura.Confirmar();
    if (FallosBaseM2M(*d) > fallosAntes) {
        // The database failed under a reading of this batch: the position
        // must not pass it, so the batch counts as failed and is asked for again.
        if (!error.isEmpty())
            error += QStringLiteral("\r\n");
        error += QStringLiteral("Lecturas no guardadas: ") + QString::number(FallosBaseM2M(*d) - fallosAntes);
        d->fallida = true;
        return -1;
    }
    return resultado;
}

int ConsultarRegistrosPendientes(AjustesM2M& a, const QString& delegacion, QString& error)
{
    int resultado = -1;
    error.clear();
    int ultimo = 0;
    try {
        ultimo = qMax(0, LeerUltimoIDM2M());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        AlertaProgramacion(QStringLiteral("Error en ConsultarRegistrosPendientes:\r") + error);
        return -1;
    }
    // The label follows the stored position: the server's last id is compared with it.
    a.Label_m2m_id = QString::number(ultimo);
    if (SinCodigoInstalacionM2M(a, error, true))
        return -1;
    if (!NormalizarServidorM2M(a))
        return -1;
    QByteArray url = UrlM2M(a, QStringLiteral("brenvia/numlecturas"),
                            {QStringLiteral("N=") + instalacion.nserie.trimmed(), DelegacionM2M(a, delegacion),
                             QStringLiteral("I=") + QString::number(ultimo)});
    FicheroRespuestaM2M fichero;
    if (!fichero.crear(error))
        return -1;
    const RespuestaHttp r = PeticionM2M(a, url, fichero.ruta(), QStringLiteral("ConsultarRegistrosPendientes"), error,
                                        a.segundosCuenta, TamanoMaximoRespuestaM2M(true));
    if (r.codigo == 200) {
        resultado = ProcesarRespuestaHTTP(a, fichero.ruta(), error, true);
        if (!error.isEmpty())
            AlertaProgramacion(QStringLiteral("Error en ConsultarRegistrosPendientes:\r") + error);
    } else {
        MostrarMensaje(QStringLiteral("Error en ConsultarRegistrosPendientes:\rCódigo respuesta: ")
                           + QString::number(r.codigo) + QStringLiteral("\r") + error,
                       3, 0);
    }
    return resultado;
}

int DescargarHTTPID(AjustesM2M& a, DescargaM2M& d, const QString& delegacion, int ultimo, QString& error)
{
    error.clear();
    if (SinCodigoInstalacionM2M(a, error, false))
        return -1;
    if (!NormalizarServidorM2M(a))
        return -1;
    QByteArray url = UrlM2M(a, QStringLiteral("brenvia/lecturas"),
                            {QStringLiteral("N=") + instalacion.nserie.trimmed(), DelegacionM2M(a, delegacion),
                             QStringLiteral("I=") + QString::number(qMax(0, ultimo)), QStringLiteral("2")});
    FicheroRespuestaM2M fichero;
    if (!fichero.crear(error))
        return -1;
    const RespuestaHttp r = PeticionM2M(a, url, fichero.ruta(), QStringLiteral("DescargarHTTPID"), error,
                                        a.segundosLote, TamanoMaximoRespuestaM2M(false));
    if (r.codigo != 200)
        return -1;
    // Every reply is read, however short: "ERROR: 1002" with its line end
    // is as short as a reply without records.
    const int resultado = ProcesarRespuestaHTTP(a, fichero.ruta(), error, false, &d);
    if (!error.isEmpty())
        AlertaDescargaM2M(d, QStringLiteral("Error en DescargarHTTPID:\r") + error + QStringLiteral("\r\r")
                                 + QString::fromLatin1(url));
    return resultado;
}

void DescargarRegistrosM2M(AjustesM2M& a, const QString& delegacion, int pendientes)
{
    int ultimo = 0;
    try {
        ultimo = qMax(0, LeerUltimoIDM2M());
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("No se puede capturar.\rMotivo: %1").arg(QString::fromUtf8(e.what())), 3, 0);
        return;
    }
    TFormAviso aviso;
    aviso.Setmens(kDescargandoM2M + QStringLiteral(" ..."));

    DescargaM2M d;
    d.pendientes = pendientes;
    d.aviso = &aviso;
    bool abierta = false;
    QString motivo = QStringLiteral("Failed to generate capture ID.");
    try {
        abierta = IniciaTransCaptura(d.captura.capid, QLatin1Char('H')) && d.captura.capid > 0;
    } catch (const std::exception& e) {
        motivo = QString::fromUtf8(e.what());
    }
    if (!abierta) {
        MostrarMensaje(QStringLiteral("No se puede capturar.\rMotivo: %1").arg(motivo), 3, 0);
        aviso.close();
        return;
    }

    const int inicial = ultimo;
    int c = 0;
    bool repetido = false;
    QString error;
    do {
        c = DescargarHTTPID(a, d, delegacion, ultimo, error);
        // A server that answers the same batch again would keep the loop going.
        if (c > 0 && c <= ultimo) {
            repetido = true;
            break;
        }
        ultimo = qMax(ultimo, c);
    } while (c > 0);
    d.captura.Confirmar();
    // Only a download that reached the server's end, with every batch stored
    // (refused records aside), is a good one.
    const bool completa = c == 0 && !repetido && !d.fallida && FallosBaseM2M(d) == 0;

    if (ultimo > inicial) {
        try {
            EscribirUltimoIDM2M(a, ultimo);
        } catch (const std::exception&) {
        }
    }
    if (d.alertasOmitidas > 0)
        AlertaProgramacion(QStringLiteral("Descarga de registros M2M: %1 avisos más no se han anotado.")
                               .arg(d.alertasOmitidas));
    if (d.procesados > 0) {
        if (completa) {
            aviso.Setmens(kDescargandoM2M + QStringLiteral(" ...") + QStringLiteral("\r\r")
                          + QStringLiteral("Toda la información ha sido capturada y almacenada."));
            QElapsedTimer reloj;
            reloj.start();
            while (reloj.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    aviso.close();
    if (!completa)
        MostrarMensaje(QStringLiteral("La descarga de registros M2M no se ha completado.\rLos registros "
                                      "descargados se han guardado; vuelva a intentarlo más tarde."),
                       1, 0);
    FinalizaTransCaptura(d.captura.capid, 0, instalacion.nserie, QStringLiteral("M2M"), QLatin1Char('H'), QString(),
                         completa, true);
}

void PreguntarDescargaM2M(AjustesM2M& a, const QString& delegacion, bool noInformar)
{
    QString error;
    const int n = ConsultarRegistrosPendientes(a, delegacion, error);
    if (n > 0) {
        const QString pregunta = QStringLiteral("Hay %1 nuevos registros en la nube listos para ser descargados.")
                                     .arg(n)
            + QStringLiteral("\r\r") + QStringLiteral("¿Desea descargarlos ahora?");
        if (MostrarMensaje(pregunta, 2, 1) == 6) {
            if (instalacion.PortNum > 0)
                DescargarRegistrosM2M(a, delegacion, n);
            else
                MostrarMensaje(kSinInterfazM2M, 1, 0);
        }
    } else if (n == 0 && noInformar) {
        MostrarMensaje(QStringLiteral("No hay nuevos registros en la nube."), 0, 0);
    }
}

void ComprobarNubeM2M(AjustesM2M& a, bool noInformar)
{
    QString delegacion;
    try {
        delegacion = TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select m2mdcod\nfrom br_config")));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ComprobarNubeM2M:\r") + QString::fromUtf8(e.what()));
        return;
    }
    if (!delegacion.isEmpty())
        PreguntarDescargaM2M(a, delegacion, noInformar);
}

bool LoginWEB(AjustesM2M& a, QString& error)
{
    error.clear();
    if (SinSerieM2M())
        return false;
    if (SinCodigoInstalacionM2M(a, error, true))
        return false;
    QString delegacion;
    try {
        delegacion = LeerCodigoDelegacion();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en LoginWEB:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    if (delegacion.isEmpty())
        return false;

    const QString usuario = a.m2m_usuario.trimmed();
    QString clave;
    const bool dada = Preguntar(a.titulo_sincronizacion,
                                QStringLiteral("Se requiere la contraseña del usuario %1\rpara acceder al servicio web")
                                        .arg(usuario)
                                    + QStringLiteral(":"),
                                clave, false, true);
    QByteArray respuesta;
    long codigo = 0;
    if (dada && !clave.isEmpty()) {
        if (!NormalizarServidorM2M(a))
            return false;
        QByteArray url = UrlM2M(a, QStringLiteral("brenvia/login"),
                                {QStringLiteral("N=") + instalacion.nserie.trimmed(), DelegacionM2M(a, delegacion),
                                 QStringLiteral("U=") + usuario, QStringLiteral("P=") + clave});
        QString fallo;
        const RespuestaHttp r = PeticionM2M(a, url, QString(), QStringLiteral("LoginWEB"), fallo, a.segundosCuenta,
                                            TamanoMaximoRespuestaM2M(true), clave);
        codigo = r.codigo;
        respuesta = r.cuerpo;
    }
    const QString texto = DesdeAnsi(respuesta);
    if (codigo == 200 && texto.startsWith(QLatin1String("OK")))
        return true;
    error = TextoErrorLoginM2M(texto);
    return false;
}

// ---------------------------------------------------------------------------

namespace {

bool GuardarLecturaM2M(DescargaM2M& d, RegistroM2M& r)
{
    ContextoCaptura& c = d.captura;
    c.lector.nserie = r.lector.nserie;
    c.lector.numero = r.lector.numero;
    c.lector.orden = r.lector.orden;   // the record's own order is the row's rorder
    c.lector.utc_desp = r.lector.utc_desp;
    c.lectura = TLectura{};
    c.lectura.fechahoragmt = r.lectura.fechahoragmt;
    // A fingerprint record's point is already the virtual one (the shared
    // parser moves it), so both programs store the same row for a record.
    c.lectura.punto = r.lectura.punto;
    c.lectura.familia = r.lectura.familia;
    // The record's status is read but never stored: no comments column.
    c.lectura.status = 0;
    return c.GuardarLectura();
}

}  // namespace
