#pragma once
// Small routines around the network: the names of the user and the computer,
// the local address and simple address checks, composing an e-mail in the
// user's mail program, asking the maker's web service for a newer version,
// and comparing the computer's clock with a time server. All run on the
// window thread and return plain values; none keeps state between calls.
//
// The programs never set the system clock (the operating system keeps it):
// asking a time server only measures and reports the offset.
#include "shared/sntp.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

// ---- names ----------------------------------------------------------------
// The user and the computer in upper case; empty when unknown. There is no
// Windows domain nor logon server here: both are always empty.
QString UsuarioRed();
QString NombreEquipoRed();
QString ObtenerDominio();
QString ObtenerServidorLogon();

// ---- addresses ------------------------------------------------------------
// The first IPv4 address of a running interface other than the loopback one,
// in dotted form; empty when there is none. (The host name is not resolved:
// many systems resolve it to a loopback address such as 127.0.1.1.)
QString ObtenerIPLocal();
// Reverse lookup of an IPv4 address: the host name, or empty.
QString ObtenerNombreHost(const QString& direccion);
// The text up to and including its third "."; the whole text when it has fewer.
QString ObtenerPrefijoRed(const QString& direccion);

// What ValidarIP raises: "IP incompleta" or "Parte IP incorrecta".
class ErrorIP : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// False for an empty text. Otherwise the text is split at "." and blanks:
// not exactly four parts raises "IP incompleta", a part that is not an
// integer from 0 to 255 raises "Parte IP incorrecta"; else true.
bool ValidarIP(const QString& direccion);
// True exactly when the text is four "."-separated integers from 0 to 255.
bool EsDireccionIP(const QString& texto);

// ---- e-mail -----------------------------------------------------------------
// Longest body (percent-encoded) put into a mailto address at first.
inline constexpr int kLimiteCuerpoMailto = 2047;
// The mailto address of a message: the recipient, the subject and the body
// percent-encoded (an "&" or a "?" in them cannot cut the message), double
// quotes of the body as single quotes, its line breaks as "%0D%0A". The body
// is cut, whole characters at a time, so that its encoded form holds at most
// `limiteCuerpo` characters, and trimmed; an empty body is left out.
QString DireccionMailto(const QString& destino, const QString& asunto, const QString& cuerpo,
                        int limiteCuerpo = kLimiteCuerpoMailto);
// Hands the message to the user's mail program through the desktop, once.
// When no mail program can take it (no desktop opener: at once; none
// registered: once the desktop has answered) a warning names the recipient
// and says what to install. True when handed to the desktop.
// `aviso` replaces the warning's texts (a caller that knows more of why).
struct AvisoApertura;
bool EnviarEmailMailto(const QString& destino, const QString& asunto, const QString& cuerpo,
                       const AvisoApertura* aviso = nullptr);

// ---- version check ----------------------------------------------------------
// The maker's version service: its host and the request path.
inline const QString kServidorVersiones = QStringLiteral("www.korvanel.es");
inline const QString kRutaServicioVersiones = QStringLiteral("/asyncdata/get_version/NOSK_");

// The service's reply "version;download address[;cambios;changes]".
struct RespuestaVersiones {
    bool valida = false;      // a version number, then a ";"
    QString version;          // normalised
    QString direccion;        // download address as received, trimmed
    QString cambios;          // "Cambios:\r<changes>\r\r", or empty
};
RespuestaVersiones LeerRespuestaVersiones(const QString& respuesta);
// Both versions normalised ("2.5.1.3" -> "02.05.01.03") and compared as texts.
bool EsVersionMasNueva(const QString& disponible, const QString& instalada);
// Only an http or https address with a host may be opened from a reply: a
// forged reply must not make the desktop open a local file or a program.
bool EsDireccionDescarga(const QString& direccion);

struct ServicioVersiones {
    QString servidor = kServidorVersiones;   // host or host:port
    bool ssl = false;                        // https, redirects followed
    QString ficheroCA;                       // certificates trusted for TLS; empty: the system's store
    QString versionInstalada;                // empty: this program's version with its build
};
// Asks the service for the newest version. A newer one is offered for
// download (its address opened in the browser on "Sí"); otherwise, with
// `informar`, the message that there is no update shows both versions.
// Failures only reach the developer alert.
void ComprobarNuevaVersion(bool informar, const ServicioVersiones& servicio = ServicioVersiones());

// ---- time server --------------------------------------------------------------
// Asks the server by SNTP (3 s); true when an answer of this month arrived.
bool SincronizarHoraSNTP(const QString& servidor, HoraServidor* resultado = nullptr);
// The Windows network-time command and setting the clock: this system never
// sets the computer's clock, so both give false.
bool SincronizarHoraNetTime(const QString& servidor);
bool EstablecerHoraLocal(const QDateTime& fechaHora);
// Compares the PC clock with the server. Only names with a dot (a host name
// or an address) are asked by SNTP; a plain computer name gives false
// without sending anything. True when the server answered; the clock is
// left as it is.
bool SincronizarHoraServidor(const QString& servidor, HoraServidor* resultado = nullptr);

// Whole minutes between the PC clock and the server's.
qint64 MinutosDesfase(const HoraServidor& r);
// "Sincronizar ahora": asks the server and tells the offset, or that it did
// not answer. True when it answered.
bool MostrarHoraServidor(const QString& servidor);
// Before a capture: asks the server and warns when the PC clock differs from
// it by more than `minutos` whole minutes. True when it warned.
bool AvisarDesfaseHoraServidor(const QString& servidor, int minutos);
