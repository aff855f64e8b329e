/*
 * Fetches capture files from a POP3 mailbox into a local folder and hands them over for
 * processing. Each cycle resolves the folder, runs one mailbox session that filters messages by
 * sender and subject, and delivers the list of files written in that session. A message is deleted
 * only after its attachments have been dealt with, so the mailbox serves as the retry queue. The
 * account built from the settings is shared with the connection test, which differs in having no
 * stop flag.
 */
#include "korcentral/engine/hilo_pop.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "platform/mime.h"
#include "platform/pop3.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace central {

namespace {

const QString kOrigenBuzon = QStringLiteral("korvanel.m2m");

// `pop_encrip` 1 selects implicit TLS and 2 STARTTLS; other values leave the session unencrypted.
// `parada` is kept as a pointer, so the flag must outlive the session; null means there is none.
CuentaPop3 popCuenta(const AjustesCentral& a, const std::atomic<bool>* parada)
{
    CuentaPop3 c;
    c.servidor = a.pop_host.trimmed();
    c.puerto = PuertoPOP(a);
    c.usuario = a.pop_user;
    c.clave = a.pop_pass;
    c.cifrado = a.pop_encrip == 1 ? CifradoPop3::SslTls : a.pop_encrip == 2 ? CifradoPop3::StartTls : CifradoPop3::Ninguno;
    c.ficheroCA = OpcionesCorreoCentral().ficheroCA;
    c.segundosConexion = 8;
    c.parada = parada;
    return c;
}

// Gives the form the rest of the code relies on, with "/" as separator and one at the end, so a
// file name can simply be appended. A blank setting stays empty instead of becoming "/", which
// would be the root folder.
QString popCarpeta(const AjustesCentral& a)
{
    QString r = a.ruta_gsm.trimmed();
    if (r.isEmpty())
        return {};
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!r.endsWith(QLatin1Char('/')))
        r += QLatin1Char('/');
    return r;
}

// Only the last extension is replaced: "a.b.kor" with ".tmp" gives "a.b.tmp" in the same folder.
QString popOtraExtension(const QString& ruta, const QString& ext)
{
    const QFileInfo fi(ruta);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + ext;
}

}  // namespace

const QStringList& RemitentesServidorM2M()
{
    static const QStringList r = {QStringLiteral("m2m@korvanel.es"), QStringLiteral("capturas@korvanel.es"),
                                  QStringLiteral("servidor.m2m@korvanel.es")};
    return r;
}

int PuertoPOP(const AjustesCentral& a)
{
    bool ok = false;
    int p = a.pop_port.trimmed().toInt(&ok);
    // An empty setting, "abc" or "70000" ends up as 110 here.
    if (!ok || p <= 0 || p > 65535)
        p = 110;
    if (a.pop_encrip == 2 && p == 995)
        p = 110;
    return p;
}

bool ConectarPOP(SesionPop3& s, QString& error)
{
    error.clear();
    const bool ok = s.Conectar(error);
    // On success the text is emptied, so a caller never sees a reason next to a true result.
    error = ok ? QString() : error.trimmed();
    return ok;
}

bool ProbarConexionPOP(const AjustesCentral& a, QString& error)
{
    SesionPop3 s(popCuenta(a, nullptr));
    const bool ok = ConectarPOP(s, error);
    s.Desconectar();
    return ok;
}

bool ProbarConexionPOP(QString& error)
{
    // The local pointer keeps this set of values alive during the test, even if new settings are
    // published meanwhile.
    const std::shared_ptr<const AjustesCentral> a = Ajustes();
    return ProbarConexionPOP(*a, error);
}

THiloBuzonPOP::THiloBuzonPOP(OpcionesPOP opciones, PerfilHilo perfil, QObject* parent)
    : THiloPOP([&] {
          // The check stores its time itself: a missing folder leaves it, so
          // the check is tried again after the next sleep.
          perfil.hora = HoraCiclo::PorElCiclo;
          // The profile is changed inside the argument because the base class is built from it
          // before this constructor's body runs.
          return std::move(perfil);
      }(),
               parent),
      op_(std::move(opciones))
{
}

THiloBuzonPOP::~THiloBuzonPOP()
{
    // Stopped while this class still exists: the cycle is virtual and uses `op_`, which is
    // destroyed right after this body.
    PedirParada();
    wait();
}

void THiloBuzonPOP::NuevoEvento(QSqlDatabase db, int tipo, const QString& texto)
{
    if (modo_supervisor || !enlace_datos.load())
        return;
    CopiaEscritor c;
    c.pausaMs = 300;
    if (EscribirEvento(db, 0, 0, tipo, texto, kOrigenBuzon, c))
        MarcarEventos();
}

bool THiloBuzonPOP::GuardarAdjuntos(QSqlDatabase db, const QByteArray& mensaje, const QString& carpeta,
                                    QStringList& ficheros)
{
    bool todos = true;
    for (const AdjuntoCorreo& adj : LeerAdjuntosCorreo(mensaje)) {
        // Lower case comes before the extension test, so "LECTOR.KOR" is accepted and stored as
        // "lector.kor".
        const QString nombre = NombreAdjuntoSeguro(adj.nombre).toLower();
        if (nombre.isEmpty()) {
            AlertaDesdeHilo(QStringLiteral("Adjunto con nombre no válido descartado en THiloPop"));
            continue;
        }
        if (QFileInfo(nombre).suffix() != QStringLiteral("kor"))
            continue;
        NuevoEvento(db, TipoEvento::FicheroServidor, QStringLiteral("Recibido fichero desde servidor M2M: %1").arg(nombre));
        const QString ruta = carpeta + nombre;
        // A file present under one of the three extensions counts as received: it is neither
        // written nor delivered again, and does not hold the message back.
        if (QFileInfo::exists(ruta) || QFileInfo::exists(popOtraExtension(ruta, QStringLiteral(".tmp")))
            || QFileInfo::exists(popOtraExtension(ruta, QStringLiteral(".env"))))
            continue;
        // QSaveFile writes to a temporary file and gives it the final name in commit(), so a
        // half-written ".kor" does not appear under that name. The size comparison catches a short
        // write.
        QSaveFile f(ruta);
        if (!f.open(QIODevice::WriteOnly) || f.write(adj.datos) != adj.datos.size() || !f.flush() || !f.commit()) {
            AlertaDesdeHilo(QStringLiteral("Error 2 en THiloPop.Execute:\rNo se puede guardar ") + ruta);
            todos = false;
            continue;
        }
        // Only files written in this call are listed, which keeps the hand-over to new ones.
        ficheros << ruta;
    }
    return todos;
}

QStringList THiloBuzonPOP::ComprobarCorreo(QSqlDatabase db, const AjustesCentral& a, const QString& carpeta)
{
    QStringList ficheros;
    SesionPop3 s(popCuenta(a, &BanderaParada()));
    QString error;
    if (!ConectarPOP(s, error)) {
        ContarFallo();
        return ficheros;
    }
    ContarExito(true);
    // Messages count from 1, and POP3 keeps the numbers fixed during a session even after
    // deletions, so going upwards skips none. With 12 waiting, the first 5 are handled now.
    const int n = std::min(s.Mensajes(), 5);
    for (int k = 1; k <= n; ++k) {
        // Leaving the loop still passes through the orderly end of the session, so the deletions
        // made so far take effect.
        if (cerrando_programa.load() || ParadaPedida())
            break;
        QByteArray cabecera;
        if (!s.Cabecera(k, cabecera, error)) {
            // A lost connection ends the loop, while an error on one message leaves just that
            // message for later.
            if (!s.Conectado())
                break;
            continue;   // left in the mailbox
        }
        const CabeceraCorreo c = LeerCabeceraCorreo(cabecera);
        // A message from another sender is deleted on the strength of its header, without fetching
        // its body.
        if (!RemitentesServidorM2M().contains(c.remitente.toLower())) {
            s.Borrar(k, error);
            continue;
        }
        // The comparison is case-sensitive. A listed sender's message with another subject is not
        // opened and goes straight to the deletion below.
        if (c.asunto.left(2) == QStringLiteral("C:")) {
            QByteArray mensaje;
            if (!s.Mensaje(k, mensaje, error)) {
                if (!s.Conectado())
                    break;
                continue;
            }
            // The mailbox holds the only copy of a file that could not be
            // saved: the message stays for the next check, which skips the
            // files saved now.
            if (!GuardarAdjuntos(db, mensaje, carpeta, ficheros))
                continue;
        }
        s.Borrar(k, error);
    }
    // The session's end makes the deletions final.
    s.Desconectar();
    return ficheros;
}

void THiloBuzonPOP::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    const QString carpeta = popCarpeta(a);
    if (carpeta.isEmpty() || !QDir(carpeta).exists())
        return;
    QStringList ficheros;
    try {
        ficheros = ComprobarCorreo(db, a, carpeta);
    } catch (const std::exception& e) {
        AlertaDesdeHilo(QStringLiteral("Error 2 en THiloPop.Execute:\r") + QString::fromUtf8(e.what()));
    }
    if (!ficheros.isEmpty()) {
        try {
            // The sound needs both an output and a configured file; without them the delivery goes
            // on silently.
            if (const auto& sonido = SalidasAlertaMantenimiento().sonido; sonido && !a.alerta_datos_wav.isEmpty())
                sonido(a.alerta_datos_wav);
            if (op_.pausaEntregaMs > 0)
                QThread::msleep(static_cast<unsigned long>(op_.pausaEntregaMs));
            if (op_.entregar)
                op_.entregar(ficheros);
            else
                LanzarAutoCaptura(ficheros);
        } catch (const std::exception& e) {
            AlertaDesdeHilo(QStringLiteral("Error 1 en THiloPop.Execute:\r") + QString::fromUtf8(e.what()));
        }
    }
    // Reached after a failed connection or a caught exception too, so the next try then waits for
    // the normal interval.
    HoraUltimoCiclo(Ahora());
}

}  // namespace central
