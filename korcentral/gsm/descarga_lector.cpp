// Reader download over a data call: header, model, blocks, the capture file
// and the emptying of the reader (the Depot walk is in descarga_depot.cpp).
#include "korcentral/gsm/descarga_lector.h"

#include "korcentral/core/eventos.h"
#include "shared/codec_lectores.h"
#include "shared/m2m.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace central {

namespace {

// Joins two header bytes, least significant first: 0x34 then 0x12 gives 0x1234 (4660). A word that
// would run past the end of `d` reads as 0, so a short header yields a zero count or pointer
// instead of an access out of range.
int dlPalabra(const QByteArray& d, int k)
{
    if (k + 1 >= d.size())
        return 0;
    return static_cast<quint8>(d.at(k)) | (static_cast<quint8>(d.at(k + 1)) << 8);
}

// An index outside the array reads as 0; with a short header the flag bits tested on such a byte
// are simply off.
quint8 dlByte(const QByteArray& d, int k) { return k >= 0 && k < d.size() ? static_cast<quint8>(d.at(k)) : 0; }

// Latin-1 turns each byte into one character, and `mid` cuts at the end of the data, so a field
// beyond a short header comes back shorter or empty.
QString dlTexto(const QByteArray& d, int desde, int n) { return QString::fromLatin1(d.mid(desde, n)); }

QString dlErrno(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Puts what was written to `ruta` (a file, or a folder's entries) on the
// disk. False with the reason; a file system that cannot sync a folder is
// taken at its word.
bool dlSincronizar(const QString& ruta, bool carpeta, QString& error)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(), (carpeta ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        error = dlErrno(errno);
        return false;
    }
    // Only a folder gets the pass for EINVAL; on a file the same error means that its contents are
    // not known to be on the disk.
    const bool ok = ::fsync(fd) == 0 || (carpeta && errno == EINVAL);
    // Kept before `close`, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (!ok)
        error = dlErrno(e);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure helpers

CabeceraDescarga DecodificarCabeceraDescarga(const QByteArray& d, const QString& telefono, TLector& l, QString& codigo)
{
    // The type code is the first two bytes, each XORed with the mask of its position; the serial
    // further down starts again at mask 0.
    codigo.clear();
    for (int i = 0; i < 2; ++i)
        codigo += QChar(static_cast<ushort>(dlByte(d, i) ^ MascaraCabecera(i)));
    l.flag = dlByte(d, 3);
    l.version = dlByte(d, 4);
    // The INIC is a single byte, so the header ends at address 255 at the latest and one read
    // command can fetch it whole.
    l.inic = l.dir = dlByte(d, 5);
    l.nserie.clear();
    for (int i = 0; i < 4; ++i)
        l.nserie += QChar(static_cast<ushort>(dlByte(d, 6 + i) ^ MascaraCabecera(i)));
    // The serial is checked before the type, so a reader with a foreign serial is reported as such
    // even when its type code is unknown too.
    if (!SerieM2MValida(l.nserie))
        return CabeceraDescarga::SerieIncompatible;
    if (codigo == QLatin1String("V5")) {
        l.tipo = codigo;
        l.tipolector = QStringLiteral("KorOrva");
        l.ptr = dlPalabra(d, 10);
        l.numero = dlPalabra(d, 12);
        l.modo = dlByte(d, 2);
        l.continuo = l.modo & 1;
        // With these bits set the stored pointer is not used as the end: the download runs up to
        // address 32768, and the count below follows from it. An INIC of 128 gives (32768 - 128) /
        // 8 = 4080 readings.
        if (l.continuo && (l.flag & 2))
            l.ptr = 32768;
        l.bt = l.flag & 4;
        l.gsm = l.version >= 60 && (l.flag & 8);
        if (l.gsm) {
            l.tel = telefono;
            // The version moves the start of both fields, but the two layouts end at the same
            // byte: 107 + 23 and 111 + 19 are both 130.
            l.imei = dlTexto(d, l.version >= 66 ? 92 : 96, 15).trimmed();
            l.iccid = (l.version >= 66 ? dlTexto(d, 107, 23) : dlTexto(d, 111, 19)).trimmed();
            // The bit works in reverse: GPRS counts as on while it is clear.
            l.gprs = !(l.modo & 2);
            l.rssi = dlByte(d, 61);
            l.ceer = dlByte(d, 54);
        }
        // Records take 8 bytes here and an incomplete one at the end is not counted: INIC 130 and
        // pointer 333 give 203 / 8 = 25. A pointer at or below the INIC, such as the zero that
        // emptying writes, means no readings.
        l.lecturas = l.inic < l.ptr ? (l.ptr - l.inic) / 8 : 0;
        return CabeceraDescarga::Valida;
    }
    if (codigo == QLatin1String("NG") || codigo == QLatin1String("NP")) {
        l.tipo = codigo;
        l.tipolector = QStringLiteral("KorFichador");
        l.ptr = dlPalabra(d, 10);
        l.numero = dlPalabra(d, 12);
        l.modo = dlByte(d, 2);
        l.continuo = l.modo & 1;
        // The end is again a fixed address, here chosen by flag bit 1. 65536 does not fit the
        // two-byte pointer of the header, so it can only come from this line.
        if (l.continuo && (l.flag & 2))
            l.ptr = (l.flag & 1) ? 65536 : 32768;
        // Set for both types, whether or not the GSM fields follow; the "V5" branch sets it only
        // for a GSM reader.
        l.tel = telefono;
        l.gsm = codigo == QLatin1String("NP") && (l.flag & 8);
        if (l.gsm) {
            // As in the "V5" branch, both layouts end at one byte (118 + 23 = 122 + 19 = 141), but
            // these texts are kept untrimmed.
            l.imei = dlTexto(d, l.version >= 41 ? 103 : 107, 15);
            l.iccid = l.version >= 41 ? dlTexto(d, 118, 23) : dlTexto(d, 122, 19);
            l.gprs = !(l.modo & 16);
            l.rssi = dlByte(d, 49);
            l.ceer = dlByte(d, 50);
        }
        // These records take 9 bytes, not 8: the same 203 bytes would hold 22 readings.
        l.lecturas = l.inic < l.ptr ? (l.ptr - l.inic) / 9 : 0;
        return CabeceraDescarga::Valida;
    }
    if (codigo == QLatin1String("U5")) {
        l.tipo = codigo;
        l.tipolector = QStringLiteral("KorDepot");
        // Here the pointer sits at 12 and the count at 10, whereas the other types have the
        // pointer at 10 and the number at 12. The count is taken as stored, not worked out from
        // the pointer.
        l.ptr = dlPalabra(d, 12);
        // Older versions leave `numero` as it was in `l`, which is why the caller passes a freshly
        // reset TLector.
        if (l.version >= 42)
            l.numero = dlPalabra(d, 44);
        l.lecturas = dlPalabra(d, 10);
        return CabeceraDescarga::Valida;
    }
    return CabeceraDescarga::TipoDesconocido;
}

// `isDigit` also accepts digits of other scripts, hence the second test for ASCII. Phone "+34
// 600-1", model "_KorOrva", serial "AB12", number 7 and 25 readings end as "teléfono
// +346001_kororva ab12#7_lecturas 25.kor" after the time stamp. The folder is joined last, so
// neither the lower-casing nor the replacing of slashes touches it.
QString NombreFicheroDescarga(const QString& carpeta, const QDateTime& momento, const QString& telefono,
                              const QString& parteModelo, const QString& nserie, int numero, int lecturas)
{
    QString tel;
    for (const QChar c : telefono)
        if (c.isDigit() || c == QLatin1Char('+'))
            if (c.unicode() < 128)
                tel += c;
    QString nombre = momento.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("_") + QStringLiteral("teléfono")
                     + QStringLiteral(" ") + tel + parteModelo + QStringLiteral(" ") + nserie + QStringLiteral("#")
                     + QString::number(numero) + QStringLiteral("_") + QStringLiteral("Lecturas") + QStringLiteral(" ")
                     + QString::number(lecturas) + QStringLiteral(".kor");
    // ASCII letters only: the accented word stays as it is.
    for (QChar& c : nombre)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    // Nothing that came from outside may name another folder.
    nombre.replace(QLatin1Char('/'), QLatin1Char('_'));
    nombre.replace(QLatin1Char('\\'), QLatin1Char('_'));
    QString dir = QDir::fromNativeSeparators(carpeta);
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + nombre;
}

bool PublicarFicheroCaptura(const QString& temporal, const QString& destino, QString& error, QString* aviso)
{
    namespace fs = std::filesystem;
    const QFileInfo info(destino);
    // "/gsm/a.kor" becomes "/gsm/.a.kor.parcial". Being in the same folder as the destination, it
    // can take the final name by a plain rename, with no copying at that point.
    const QString parcial = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".parcial");
    std::error_code ec;
    const fs::path origen(temporal.toStdString()), medio(parcial.toStdString()), final_(destino.toStdString());
    // Clears a partial file left by an earlier attempt; the outcome is not looked at, because the
    // rename or copy that follows reports its own error.
    fs::remove(medio, ec);
    ec.clear();
    fs::rename(origen, medio, ec);
    if (ec) {
        // Another file system: a copy under the partial name, then the move.
        ec.clear();
        fs::copy_file(origen, medio, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = QString::fromStdString(ec.message());
            // The message is saved first because `remove` reuses `ec`.
            fs::remove(medio, ec);
            return false;
        }
        // The copy on the disk before the original goes.
        if (!dlSincronizar(parcial, false, error)) {
            fs::remove(medio, ec);
            return false;
        }
        // From here the synced partial copy stands for the image, so failing to delete the
        // temporary file does not stop the publication.
        fs::remove(origen, ec);
        ec.clear();
    }
    // A rename replaces a file that already has this name, so callers have to pick a free one, as
    // NombreFinal does.
    fs::rename(medio, final_, ec);
    if (ec) {
        error = QString::fromStdString(ec.message());
        return false;
    }
    // The new name lasts through a power cut: the reader may be emptied next.
    // The file is published by now under its final name, where it stays:
    // a folder that would not sync is only worth the debug log.
    QString sinc;
    if (!dlSincronizar(info.path(), true, sinc) && aviso)
        *aviso = sinc;
    return QFileInfo::exists(destino);
}

// The masked phone keeps its length, one asterisk per character.
QString TextoConfirmacionDescarga(const TLector& l, const QString& telefono, bool ocultar)
{
    const QString tel = ocultar ? QString(telefono.size(), QLatin1Char('*')) : telefono;
    return QStringLiteral("Finalizada descarga de %1#%2 desde telefono %3 con %4 lecturas.")
        .arg(l.nserie)
        .arg(l.numero)
        .arg(tel)
        .arg(l.lecturas);
}

// Both moments are built from a bare date and time, so the zone carried by `ahora` plays no part
// and only `desfaseHoras` shifts the result. 01:00:10 on the first day of 1970 with an offset of 1
// gives 10 seconds, bytes 0A 00 00 00.
QByteArray FechaHoraABytes(int desfaseHoras, bool cambiarUtc, const QDateTime& ahora)
{
    const QDateTime base(QDate(1970, 1, 1), QTime(0, 0));
    const QDateTime pared(ahora.date(), ahora.time());
    qint64 segundos = SegundosEntre(base, pared) - desfaseHoras * 3600LL;
    // Summer time is judged on the moment already moved by the offset, not on the wall clock. At
    // 12:00 in summer with an offset of 1 the reader gets 10:00.
    if (cambiarUtc && EsVeranoHG(SumarSegundos(base, segundos)))
        segundos -= 3600;
    const quint32 u = static_cast<quint32>(segundos);
    QByteArray r(4, 0);
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return r;
}

// ---------------------------------------------------------------------------
// The download

TDescargaLector::TDescargaLector(CanalLector& canal, OpcionesDescarga opciones)
    : canal_(canal), opciones_(std::move(opciones))
{
}

QString TDescargaLector::NombreFinal(const QString& parteModelo, int numero, int lecturas) const
{
    // Two images of one call may share model, number and count within one
    // second: the later one takes the next second rather than replace the
    // other's file (the rest of the name is what the readers of the files parse).
    QDateTime momento = opciones_.ahora ? opciones_.ahora() : Ahora();
    QString nombre;
    // Bounded, so the search ends even in a folder full of matching names.
    for (int i = 0; i < 600; ++i) {
        nombre = NombreFicheroDescarga(opciones_.carpetaGSM, momento, opciones_.telefono, parteModelo, lector_.nserie, numero, lecturas);
        // `ficheros_` covers the files of this download that are no longer in the folder, whose
        // names the disk check alone would hand out again.
        if (!QFileInfo::exists(nombre) && !ficheros_.contains(nombre))
            break;
        momento = momento.addSecs(1);
    }
    return nombre;
}

// Reads the header, settles the type and hands over to DescargarSerie or DescargarDepot. Each call
// resets `lector_` and `fallo_`, while the list of files and the two counters keep adding up over
// the life of the object.
bool TDescargaLector::DescargarDatos(QString& mensaje)
{
    mensaje.clear();
    lector_ = TLector{};
    const QString& tel = opciones_.telefono;
    // 1. The header length, then the header.
    QByteArray b;
    // Address 5 holds the INIC, the same byte the decoder reads later. Zero is refused because a
    // read must ask for at least 1 byte. `mensaje` stays empty on this exit.
    if (!canal_.LeerPaqueteDatos(5, 1, b) || b.isEmpty() || static_cast<quint8>(b.at(0)) == 0)
        return false;
    const int inic = static_cast<quint8>(b.at(0));
    QByteArray d;
    if (!canal_.LeerPaqueteDatos(0, inic, d)) {
        mensaje = QStringLiteral("No hay respuesa desde fichador en %1.").arg(tel);
        return false;
    }
    QString codigo;
    switch (DecodificarCabeceraDescarga(d, tel, lector_, codigo)) {
    case CabeceraDescarga::SerieIncompatible:
        mensaje = QStringLiteral("Intento de descarga de lector con nº de serie incompatible: %1.")
                      .arg(lector_.nserie.trimmed().isEmpty() ? QStringLiteral("desconocido") : lector_.nserie);
        return false;
    case CabeceraDescarga::TipoDesconocido:
        canal_.Depuracion(QStringLiteral("* Lector de tipo desconocido ") + codigo);
        mensaje = QStringLiteral("Intento de descarga de lector de tipo desconocido desde telefono %1.").arg(tel)
                  + QStringLiteral(" (") + codigo + QStringLiteral(")");
        return false;
    case CabeceraDescarga::Valida:
        break;
    }
    if ((lector_.tipo == QLatin1String("NG") || lector_.tipo == QLatin1String("NP")) && (lector_.modo & 8))
        canal_.Depuracion(QStringLiteral("El envío de balizas GPRS está activado"));

    const QString nombre = lector_.tipolector + QStringLiteral("-") + lector_.nserie;
    const QString inicio = QStringLiteral("Iniciada descarga de %1#%2 desde telefono %3").arg(nombre).arg(lector_.numero).arg(tel);
    // 2. Empty.
    const bool depot = lector_.tipo == QLatin1String("U5");
    // An empty reader counts as a success: the event is written, no file is made and no emptying
    // command is sent.
    if (depot ? lector_.lecturas == 0 : lector_.lecturas < 1) {
        canal_.Depuracion(QStringLiteral("* El lector está vacío"));
        const QString palabra = depot ? QStringLiteral("buffer")
                                      : (lector_.tipo == QLatin1String("V5") ? QStringLiteral("lector") : QStringLiteral("fichador"));
        canal_.EventoDescarga(TipoEvento::DescargaIniciada,
                              Prefijo() + inicio + QStringLiteral(" El %1 está vacío. Fin de la captura.").arg(palabra));
        return true;
    }
    // 3. The model's download.
    QString texto = Prefijo() + inicio;
    if (!opciones_.clienteDescarga.isEmpty())
        texto += QStringLiteral(" cliente: ") + opciones_.clienteDescarga + QStringLiteral(".");
    canal_.EventoDescarga(TipoEvento::DescargaIniciada, texto);
    if (opciones_.sonidoInicio)
        opciones_.sonidoInicio();
    try {
        // Without this, a failure kept from an earlier call would be given as the reason for this
        // one, and NoGuardado would ignore the new one.
        fallo_.clear();
        // A file that could not be saved fails the download; its failure
        // event tells which one and that the reader was kept.
        const bool ok = depot ? DescargarDepot() : DescargarSerie();
        // A download cut by the line leaves `fallo_` empty, and so `mensaje` too; only a file that
        // could not be saved brings a text.
        if (!ok && !fallo_.isEmpty())
            mensaje = fallo_;
        return ok;
    } catch (const std::exception& e) {
        canal_.Depuracion((depot ? QStringLiteral("* Error en DescargarDepot: ")
                                 : (lector_.tipo == QLatin1String("V5") ? QStringLiteral("* Error en DescargarKorOrva: ")
                                                                         : QStringLiteral("* Error en DescargarFichador: ")))
                          + QString::fromUtf8(e.what()));
        return false;
    }
}

// Copies the addresses from `desde` up to, not including, `hasta`. From 130 to 700 in blocks of
// 240 it reads 240, 240 and 90 bytes. An empty range returns true with no read. False may come
// from the line or from the disk; the caller tells them apart by `f.error()`.
bool TDescargaLector::LeerBloques(int desde, int hasta, int bloque, QFile& f, const std::function<void(int)>& progreso)
{
    int dir = desde;
    // A state other than 0 stops the loop between blocks, and the final comparison then returns
    // false because `dir` has not reached the end.
    while (dir < hasta && canal_.EstadoIntercambio() == 0) {
        const int n = qMin(bloque, hasta - dir);
        QByteArray datos;
        if (!canal_.LeerPaqueteDatos(dir, n, datos))
            return false;
        if (f.write(datos) != datos.size())
            return false;   // the caller finds the file's error
        dir += n;
        if (progreso)
            progreso(dir);
    }
    return dir >= hasta;
}

bool TDescargaLector::Finalizar(QFile& f, const QString& destino, QString& error)
{
    // The image must be on the disk whole before it is published and the
    // reader emptied: a full disk may refuse only the last buffered bytes,
    // which shows at the flush or the close and nowhere else.
    bool ok = f.flush();
    if (!ok)
        error = f.errorString();
    else if (::fsync(f.handle()) != 0) {
        error = dlErrno(errno);
        ok = false;
    }
    // Closed on failure as well; the error is read again afterwards because the close can bring
    // one of its own.
    f.close();
    if (ok && f.error() != QFileDevice::NoError) {
        error = f.errorString();
        ok = false;
    }
    QString aviso;
    if (ok && !PublicarFicheroCaptura(f.fileName(), destino, error, &aviso))
        ok = false;
    if (!ok) {
        canal_.Depuracion(QStringLiteral("fallo escritura: ") + error);
        return false;
    }
    if (!aviso.isEmpty())
        canal_.Depuracion(QStringLiteral("* No se ha podido sincronizar la carpeta de capturas: ") + aviso);
    // Recorded only once published; NombreFinal consults this list for the next image of the call.
    ficheros_ << destino;
    return true;
}

// The phone and the error go in with one two-argument `arg`, so a percent sign inside the phone is
// not taken for a place to fill.
void TDescargaLector::NoGuardado(const QString& nombre, int numero, const QString& error)
{
    // The first failure tells the operator; the reader keeps its records.
    if (!fallo_.isEmpty())
        return;
    fallo_ = QStringLiteral("No se ha podido guardar la descarga de %1#%2 desde telefono %3 (%4).")
                 .arg(nombre)
                 .arg(numero)
                 .arg(opciones_.telefono, error);
    if (opciones_.vaciar)
        fallo_ += lector_.tipo == QLatin1String("U5") ? QStringLiteral(" El buffer no se ha vaciado.")
                                                       : QStringLiteral(" El lector no se ha vaciado.");
}

// The image file is the 8-byte ROM, the header and the memory from the INIC to the pointer, so it
// measures 8 + `ptr` bytes: 341 for a pointer of 333. The order matters: the emptying command goes
// out only after Finalizar has published the file, and each earlier exit leaves the records in the
// reader.
bool TDescargaLector::DescargarSerie()
{
    const bool orva = lector_.tipo == QLatin1String("V5");
    const QString nombre = orva ? QStringLiteral("Lector Orva") : QStringLiteral("Fichador");
    const int bloque = orva ? kBloqueOrva : kBloqueFichador;
    auto estado = [&](const QString& pct) {
        canal_.TextoEstado(QStringLiteral("Descargando %1#%2 con %3 lecturas (%4)").arg(nombre).arg(lector_.numero).arg(lector_.lecturas).arg(pct));
    };
    estado(QStringLiteral("0%"));
    QDir().mkpath(QFileInfo(opciones_.ficheroTemporal).path());
    QFile f(opciones_.ficheroTemporal);
    // Truncating drops whatever an interrupted download left in the temporary file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        canal_.AvisoDesarrollo((orva ? QStringLiteral("Error abriendo fichero de descarga\r") : QStringLiteral("Error abriendo fichero de descarga:\r"))
                               + f.errorString());
        return false;
    }
    const QString nombreLector = lector_.tipolector + QStringLiteral("-") + lector_.nserie;
    // Returns false so that each failed write can leave the method in one statement.
    auto noGuardado = [&](const QString& error) {
        NoGuardado(nombreLector, lector_.numero, error);
        canal_.TextoEstado(QStringLiteral("Descarga de datos no completada."));
        return false;
    };
    if (!canal_.LeerROM(rom_))
        return false;
    if (f.write(reinterpret_cast<const char*>(rom_.data()), 8) != 8)
        return noGuardado(f.errorString());
    lector_.rom = RomATexto(rom_);
    lector_.dir = 0;
    lector_.longi = lector_.inic;
    QByteArray cabecera;
    // The header is fetched again, since the copy DescargarDatos decoded was local to it.
    if (!canal_.LeerPaqueteDatos(0, lector_.inic, cabecera))
        return false;
    if (f.write(cabecera) != cabecera.size())
        return noGuardado(f.errorString());
    lector_.dir = lector_.inic;
    const int ptr = lector_.ptr;
    // The percentage is of the address reached, not of the readings: after the first block from
    // 130, address 370 of 700 shows 52%. `ptr` cannot be zero here, as a reader without readings
    // never gets this far.
    if (!LeerBloques(lector_.inic, ptr, bloque, f, [&](int dir) {
            lector_.dir = dir;
            estado(QString::number(static_cast<int>(double(dir) / ptr * 100)) + QStringLiteral("%"));
        })) {
        // A disk error takes precedence: it is kept for the operator, while a failed exchange
        // gives at most a status text.
        if (f.error() != QFileDevice::NoError)
            return noGuardado(f.errorString());
        if (canal_.EstadoIntercambio() != 0)
            canal_.TextoEstado(QStringLiteral("Descarga de datos no completada."));
        return false;
    }
    // LeerBloques returns true once the last address is reached without looking at the state
    // again, so a bad state after the last block is caught here, before anything is published.
    if (canal_.EstadoIntercambio() != 0) {
        canal_.TextoEstado(QStringLiteral("Descarga de datos no completada."));
        return false;
    }
    const QString destino = NombreFinal(orva ? QStringLiteral("_KorOrva") : QStringLiteral("_FichadorGSM"), lector_.numero, lector_.lecturas);
    QString error;
    if (!Finalizar(f, destino, error))
        return noGuardado(error);
    // Counted only now, so the totals match the files saved.
    ++cuenta_lectores_;
    cuenta_lecturas_ += lector_.lecturas;
    // The file is already in place, so a refused emptying does not fail the download. "NP" readers
    // are emptied with the "NG" type as well.
    if (opciones_.vaciar && canal_.VaciarLector(orva ? QStringLiteral("V5") : QStringLiteral("NG"))) {
        canal_.TextoEstado(QStringLiteral("Lector vaciado"));
        canal_.Depuracion(orva ? QStringLiteral("* Lector vaciado") : QStringLiteral("* Fichador vaciado"));
        if (opciones_.exhaustivo)
            canal_.EventoDescarga(TipoEvento::FicherosYDescargas, Prefijo() + QStringLiteral("Lector vaciado"));
    }
    return true;
}

}  // namespace central
