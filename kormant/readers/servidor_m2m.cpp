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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>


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

// Decimal integer as the server writes it; anything unparsable is 0.
qint64 NumeroM2M(const QString& texto)
{
    bool ok = false;
    const qint64 v = texto.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Reply file in Temp/: "temp_http" + yyyymmdd_hhnnss + ".m2m".
QString FicheroRespuestaM2M()
{
    return dir_temp + QStringLiteral("temp_http") + Ahora().toString(QStringLiteral("yyyyMMdd_HHmmss"))
        + QStringLiteral(".m2m");
}

// Deletes the reply file whatever happens to the request.
struct BorrarAlSalirM2M {
    QString ruta;
    ~BorrarAlSalirM2M()
    {
        if (!ruta.isEmpty())
            QFile::remove(ruta);
    }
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
RespuestaHttp PeticionM2M(const AjustesM2M& a, QByteArray& url, const QString& fichero, const QString& rutina,
                          QString& error, const QString& clave = {})
{
    OpcionesHttp op;
    op.segundosConexion = 10;
    op.ficheroCA = a.ficheroCA;
    op.cabeceras << QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    ClienteHttp cliente(op);
    auto pedir = [&] { return fichero.isEmpty() ? cliente.Get(url) : cliente.GetAFichero(url, fichero); };

    RespuestaHttp r = pedir();
    if (!r.correcta() && r.codigo == 404 && url.contains("m2m-server/")) {
        const int i = url.indexOf("m2m-server/");
        url.remove(i, int(qstrlen("m2m-server/")));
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

qint64 TamanoM2M(const QString& fichero) { return QFileInfo(fichero).size(); }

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
    return QStringLiteral("D=") + a.codigo_instalacion.trimmed() + QLatin1Char('-') + delegacion.trimmed();
}

// Stores one checked record as a reading of the download's session.
bool GuardarLecturaM2M(DescargaM2M& d, RegistroM2M& r);

}  // namespace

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

QString OcultarClaveURL(const QString& texto)
{
    static const QRegularExpression clave(QStringLiteral("/P=[^/\\s]*"));
    QString t = texto;
    t.replace(clave, QStringLiteral("/P=****"));
    return t;
}

QByteArray UrlM2M(const AjustesM2M& a, const QString& ruta, const QStringList& valores)
{
    QByteArray url = a.check_m2m_ssl ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://");
    url += QUrl::toPercentEncoding(a.m2m_servidor, "/:@[]");
    url += "/index.php/";
    url += QUrl::toPercentEncoding(ruta, "/");
    for (const QString& v : valores) {
        url += '/';
        // Each value is encoded alone, so a '/' or a blank inside a user name
        // or a password cannot change the request.
        if (v.size() >= 2 && v.at(1) == QLatin1Char('='))
            url += v.left(2).toLatin1() + QUrl::toPercentEncoding(v.mid(2));
        else
            url += QUrl::toPercentEncoding(v);
    }
    return url;
}

QString TextoErrorM2M(const QString& cabecera, const QString& serie)
{
    const int codigo = int(NumeroM2M(cabecera.mid(6)));
    switch (codigo) {
    case 1001: return QStringLiteral("La base de datos ") + serie + QStringLiteral(" no existe.");
    case 1002: return QStringLiteral("No se encuentra la delegacion.");
    case 1003: return QStringLiteral("La delegación no corresponde a la instalación.");
    default: return QStringLiteral("Error desconocido");
    }
}

QString TextoErrorLoginM2M(const QString& respuesta)
{
    QString t = respuesta.trimmed();
    t.remove(QStringLiteral("ERROR: "));
    switch (int(NumeroM2M(t))) {
    case 1001: return QStringLiteral("La base de datos ") + instalacion.nserie + QStringLiteral(" no existe.");
    case 1002: return QStringLiteral("No se encuentra la delegacion.");
    case 1003: return QStringLiteral("La delegación no corresponde a la instalación.");
    case 1004: return QStringLiteral("El usuario no es un administrador.");
    case 1005: return QStringLiteral("El usuario no existe.");
    case 1006: return QStringLiteral("Contraseña incorrecta.");
    default: return QStringLiteral("Error desconocido.");
    }
}

quint8 CalcularCheckHTTP(const QString& linea)
{
    // The count of summed characters is 8 bits wide: (n - 3) mod 256 of them.
    const int n = linea.size() >= 3 ? (linea.size() - 3) % 256 : 0;
    quint8 suma = 0;
    for (int i = 0; i < n; ++i)
        suma = quint8(suma + (linea.at(i).unicode() & 0xFF));
    return quint8(255 - suma);
}

QDateTime LeerFechaHoraM2M(const QString& texto)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(texto);
    if (!m.hasMatch())
        return {};
    int anio = m.captured(3).toInt();
    if (m.captured(3).size() <= 2) {
        // Two-digit years fall within 50 years either side of this year.
        const int base = Ahora().date().year() - 50;
        anio += base / 100 * 100;
        if (anio < base)
            anio += 100;
    }
    const QDate fecha(anio, m.captured(2).toInt(), m.captured(1).toInt());
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!fecha.isValid() || !hora.isValid())
        return {};
    return FechaHora(fecha, hora);
}

bool LeerRegistroHTTP(const QString& linea, RegistroM2M& r, QString& problema)
{
    r = RegistroM2M{};
    problema.clear();
    const QStringList c = linea.split(QLatin1Char(';'));
    const int n = int(c.size());
    if (n < 9 || n > 11) {
        problema = QStringLiteral("registro incorrecto:\r") + linea;
        return false;
    }
    // 10 and 11 fields carry the point family after the point.
    const int desp = n == 9 ? 0 : 1;
    r.id = qint32(NumeroM2M(c[0]));
    r.lector.nserie = c[1].left(5);
    r.lector.numero = qint32(NumeroM2M(c[2]));
    r.lectura.punto = NumeroM2M(c[3]);
    if (n > 9)
        r.lectura.familia = quint8(NumeroM2M(c[4]));
    const QDateTime fh = LeerFechaHoraM2M(c[4 + desp]);
    r.lectura.fechahoragmt = fh;
    r.lector.orden = qint32(NumeroM2M(c[5 + desp]));
    r.lector.utc_desp = qint16(NumeroM2M(c[6 + desp]));
    if (n == 11)
        r.lectura.status = quint8(NumeroM2M(c[9]));
    r.check = c[n - 1];

    bool errorConversion = false;
    int recibido = -1;
    try {
        recibido = HexAEntero(r.check.trimmed());
    } catch (const ErrorConversion&) {
        errorConversion = true;
    }
    const quint8 calculado = CalcularCheckHTTP(linea);
    // Each problem found replaces the one before: the last one is reported.
    if (!errorConversion && recibido != calculado)
        problema = QStringLiteral("Error CHK. Recibido: ") + r.check + QStringLiteral(". Calculado: ")
            + QStringLiteral("%1").arg(calculado, 2, 16, QLatin1Char('0')).toUpper() + QLatin1Char('\r') + linea;
    if (r.lector.numero < 1)
        problema = QStringLiteral("Error en nº lector:\r") + linea;
    if (r.lectura.punto <= 0)
        problema = QStringLiteral("Error en nº punto:\r") + linea;
    if (!fh.isValid())
        problema = QStringLiteral("Error en fecha-hora:\r") + linea;
    if (r.lector.utc_desp < -11 || r.lector.utc_desp > 11)
        problema = QStringLiteral("Error en UTC:\r") + linea;
    if (errorConversion)
        problema = QStringLiteral("Excepción de tipo ErrorConversion:\r") + linea;
    return problema.isEmpty();
}

bool ProcesarRegistroHTTP(DescargaM2M& d, const QString& linea)
{
    RegistroM2M r;
    QString problema;
    if (!LeerRegistroHTTP(linea, r, problema)) {
        AlertaProgramacion(QStringLiteral("HTTP: ") + QStringLiteral("Baliza mal:\r%1").arg(problema));
        return false;
    }
    GuardarLecturaM2M(d, r);
    return true;
}

int ProcesarRespuestaHTTP(AjustesM2M& a, const QString& fichero, QString& error, bool modoCuenta, DescargaM2M* d)
{
    int resultado = 0;
    error.clear();
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("No se puede abrir la respuesta: ") + f.errorString();
        return -1;
    }
    QStringList lineas = DesdeAnsi(f.readAll()).split(QLatin1Char('\n'));
    f.close();
    for (QString& l : lineas)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);

    const QString cabecera = lineas.value(0).trimmed().toUpper();
    if (cabecera.startsWith(QLatin1String("ERROR:"))) {
        error = TextoErrorM2M(cabecera, instalacion.nserie);
        return -1;
    }
    const QStringList campos = cabecera.split(QLatin1Char(';'));
    // A refused header is a failed request: the count is unknown, not 0.
    if (!(campos.size() == 2 || (modoCuenta && campos.size() == 3))) {
        error = QStringLiteral("formato cabecera incorrecto:\r") + cabecera;
        return modoCuenta ? -1 : 0;
    }
    if (campos[0].trimmed().compare(instalacion.nserie.trimmed(), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("El número de serie no es correcto:") + QStringLiteral(": ") + campos[0];
        return modoCuenta ? -1 : 0;
    }
    const qint64 cuenta = NumeroM2M(campos[1]);
    if (cuenta < 0) {
        error = QStringLiteral("numero de registros incorrecto: ") + campos[1];
        return modoCuenta ? -1 : 0;
    }

    if (modoCuenta) {
        if (campos.size() < 3) {
            error = QStringLiteral("formato cabecera incorrecto:\r") + cabecera;
            return -1;
        }
        const qint64 g = NumeroM2M(campos[2]);
        // The server can move the download position back.
        if (g > 0 && g < NumeroM2M(a.Label_m2m_id)) {
            try {
                EscribirUltimoIDM2M(a, int(g));
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en ProcesarRespuestaHTTP:\r") + QString::fromUtf8(e.what()));
            }
        }
        return int(cuenta);
    }

    if (!d) {
        error = QStringLiteral("Descarga sin sesión de captura");
        return -1;
    }
    // The readings go out in blocks, each in its own transaction; the last
    // block is written before the reply counts as stored.
    const int noGuardadas = d->captura.lecturasNoGuardadas();
    for (int i = 1; i < lineas.size(); ++i) {
        const QString& linea = lineas[i];
        const QString marca = linea.trimmed().toUpper();
        if (marca.isEmpty() || marca == QLatin1String(";FIN"))
            break;
        const int n = int(linea.count(QLatin1Char(';'))) + 1;
        if (n < 9 || n > 11) {
            if (!error.isEmpty())
                error += QStringLiteral("\r\n");
            error += QStringLiteral("registro incorrecto:") + QStringLiteral("\r") + linea;
            continue;
        }
        const qint64 id = NumeroM2M(linea.section(QLatin1Char(';'), 0, 0));
        if (id > 0 && ProcesarRegistroHTTP(*d, linea))
            resultado = int(id);
        else
            AlertaProgramacion(QStringLiteral("No se ha podido procesar registro hhtp:\r") + linea);
        ++d->procesados;
        MostrarAvisoM2M(*d, kDescargandoM2M + QStringLiteral(" ...") + QStringLiteral("\r\r")
                                + QString::number(d->procesados) + QStringLiteral(" de ")
                                + QString::number(d->pendientes));
    }
    d->captura.Confirmar();
    if (d->captura.lecturasNoGuardadas() > noGuardadas) {
        // A reading of this batch is not in the database: the position must
        // not pass it, so the batch counts as failed and is asked for again.
        if (!error.isEmpty())
            error += QStringLiteral("\r\n");
        error += QStringLiteral("Lecturas no guardadas: ")
            + QString::number(d->captura.lecturasNoGuardadas() - noGuardadas);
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
    if (!NormalizarServidorM2M(a))
        return -1;
    QByteArray url = UrlM2M(a, QStringLiteral("brenvia/numlecturas"),
                            {QStringLiteral("N=") + instalacion.nserie.trimmed(), DelegacionM2M(a, delegacion),
                             QStringLiteral("I=") + QString::number(ultimo)});
    BorrarAlSalirM2M borrar{FicheroRespuestaM2M()};
    const RespuestaHttp r = PeticionM2M(a, url, borrar.ruta, QStringLiteral("ConsultarRegistrosPendientes"), error);
    if (r.codigo == 200) {
        if (TamanoM2M(borrar.ruta) > 5) {
            resultado = ProcesarRespuestaHTTP(a, borrar.ruta, error, true);
            if (!error.isEmpty())
                AlertaProgramacion(QStringLiteral("Error en ConsultarRegistrosPendientes:\r") + error);
        }
    } else {
        MostrarMensaje(QStringLiteral("Error en ConsultarRegistrosPendientes:\rCódigo respuesta: ")
                           + QString::number(r.codigo) + QStringLiteral("\r") + error,
                       3, 0);
    }
    return resultado;
}

int DescargarHTTPID(AjustesM2M& a, DescargaM2M& d, const QString& delegacion, int ultimo, QString& error)
{
    int resultado = -1;
    error.clear();
    if (!NormalizarServidorM2M(a))
        return -1;
    QByteArray url = UrlM2M(a, QStringLiteral("brenvia/lecturas"),
                            {QStringLiteral("N=") + instalacion.nserie.trimmed(), DelegacionM2M(a, delegacion),
                             QStringLiteral("I=") + QString::number(qMax(0, ultimo)), QStringLiteral("2")});
    BorrarAlSalirM2M borrar{FicheroRespuestaM2M()};
    const RespuestaHttp r = PeticionM2M(a, url, borrar.ruta, QStringLiteral("DescargarHTTPID"), error);
    if (r.codigo != 200)
        return -1;
    resultado = 0;
    if (TamanoM2M(borrar.ruta) > 13) {
        resultado = ProcesarRespuestaHTTP(a, borrar.ruta, error, false, &d);
        if (!error.isEmpty())
            AlertaProgramacion(QStringLiteral("Error en DescargarHTTPID:\r") + error + QStringLiteral("\r\r")
                               + QString::fromLatin1(url));
    }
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
    QString error;
    do {
        c = DescargarHTTPID(a, d, delegacion, ultimo, error);
        // A server that answers the same batch again would keep the loop going.
        if (c > 0 && c <= ultimo)
            break;
        ultimo = qMax(ultimo, c);
    } while (c > 0);
    d.captura.Confirmar();
    const bool completa = c >= 0 && !d.fallida && d.captura.lecturasNoGuardadas() == 0;

    if (ultimo > inicial) {
        try {
            EscribirUltimoIDM2M(a, ultimo);
        } catch (const std::exception&) {
        }
    }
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
    if (a.codigo_instalacion.trimmed().isEmpty())
        MostrarMensaje(QStringLiteral("Su sistema no tiene asignado un código de instalación.\rPóngase en "
                                      "contacto con nuestro equipo de soporte para resolver esta situación."),
                       1, 0);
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
        const RespuestaHttp r = PeticionM2M(a, url, QString(), QStringLiteral("LoginWEB"), fallo, clave);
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
    c.lectura = r.lectura;
    // The record's status is read but never stored: no comments column.
    c.lectura.status = 0;
    return c.GuardarLectura();
}

}  // namespace
