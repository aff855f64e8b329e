// Capture of serially connected readers (the reader's cable on the
// interface's port, or Ethernet over UDP): header, clock, the walks of their
// record layouts, and the emptying of a reader.
#include "kormant/readers/captura.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/estado_kormant.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QGuiApplication>

namespace {
// The largest header asked for over UDP.
constexpr int kCabeceraMaximaUDP = 242;

// The bytes of the last answer to 'L', behind its letter.
const quint8* capturaserie_Datos() { return serie_in.info + 1; }

// The first `n` of them, copied: storing a reading may pump events, and a
// late frame must not change the block being walked.
QByteArray capturaserie_Bloque(int n) { return QByteArray(reinterpret_cast<const char*>(capturaserie_Datos()), n); }
}  // namespace

// Runs a serial capture in a fixed order: a short probe, the full header, the model, the ROM, the
// clock, and then the walk chosen by the first letter of the type. Each stage uses what the one
// before left in the reader data, so a failed probe, header, identification or clock read ends the
// capture before any record is read.
bool MotorCaptura::CapturarLectorSerie()
{
    TLector& l = lector();
    const TAjustesConfig& c = Configuracion();
    bool leido = false;
    for (int i = 0; i < 4 && !leido; ++i) {
        // Up to four tries of five bytes at address 1. The first three are silent and the fourth
        // is not, so the user sees at most one error message, and only after the silent tries have
        // failed. A stop ends the tries at once.
        leido = LeerPaqueteDatos(5, 1, i < 3);
        if (serie_out.estado == kEstadoDetenido)
            break;
    }
    if (!leido)
        return false;
    // The first byte of the probe gives the length of the header, with 50 standing in for zero. A
    // byte cannot exceed 255, so the length stays within what LeerPaqueteDatos accepts; over UDP a
    // value of 250, say, is cut to 242.
    int inic = capturaserie_Datos()[0];
    if (inic == 0)
        inic = 50;
    if (conexion_udp && inic > kCabeceraMaximaUDP)
        inic = kCabeceraMaximaUDP;
    if (!LeerPaqueteDatos(0, inic, false))
        return false;
    progreso(0, maximo_, true);
    // Must come before LeerROM: the header just read is still in serie_in, and the answer to the
    // next command takes its place.
    IdentificarModeloSerie(ctx());
    nlector = l.numero;
    if (l.tipo.isEmpty())
        return false;
    // The result is not needed: on failure LeerROM leaves the ROM empty and the exchange state at
    // 0, so the capture goes on.
    LeerROM();
    vista_->mostrarDatosLector(l);

    // The clock is read for types N and V, and for U only above version 11, which
    // TextoVersionLector would show as 1,10.
    const QChar primera = l.tipo.at(0);
    if (primera == QLatin1Char('N') || primera == QLatin1Char('V') || (primera == QLatin1Char('U') && l.version > 11)) {
        l.fechahoracaptura = Ahora();
        QDateTime reloj;
        if (!LeerReloj(reloj))
            return false;
        l.fechahora = reloj;
        // The clock is set only when the option is on and the difference in minutes exceeds the
        // limit; a difference equal to the limit leaves it alone.
        if (c.check_sincro_lector && minutosEntre(reloj, l.fechahoracaptura) > c.diferencia_sincro)
            l.sincronizado = ActualizarReloj(Ahora());
        vista_->mostrarRelojLector(l);
    }
    // Setting the clock may have failed with an error state, which sincronizado alone would not
    // stop; the records are not asked for over such a link.
    if (serie_out.estado != 0)
        return false;

    // Each layout is walked when the reader reports readings or when its own recovery option is
    // set. With neither, control falls through to the test for zero readings at the end.
    if (primera == QLatin1Char('V') && (l.lecturas > 0 || opciones_lectores.CheckBox_recuperar_orva))
        return CapturarKorOrva();
    if (primera == QLatin1Char('N') && (l.lecturas > 0 || opciones_lectores.CheckBox_recuperar_fichgsm))
        return CapturarFichador();
    if (primera == QLatin1Char('C') && (l.lecturas > 0 || opciones_lectores.CheckBox_recuperar_maxi))
        return CapturarDMax();
    if (primera == QLatin1Char('U') && (l.lecturas > 0 || opciones_lectores.CheckBox_recuperar_depot)) {
        // The Depot walk is a callback supplied from outside; when none is set, the user gets a
        // message and the capture fails.
        tipo_captura = QLatin1Char('B');
        if (capturarDepot)
            return capturarDepot();
        MostrarMensaje(QStringLiteral("La captura de un Kor.Depot no está disponible en esta versión del programa."), 1, 0);
        return false;
    }
    // A reader with no readings counts as a successful capture. One that has readings but a type
    // without a walk ends as a failure with the status text cleared.
    if (l.lecturas == 0) {
        sinInformacion();
        return true;
    }
    estado(QString());
    return false;
}

// Walks the memory from inic to ptr in blocks and hands each record to tratarRegistroRegistrado.
// It succeeds only if the walk is complete, the accepted records equal the number the reader
// announced, and no checksum failure was counted in l.chk.
bool MotorCaptura::CapturarKorOrva()
{
    TLector& l = lector();
    progreso(0, l.lecturas, true);
    l.orden = 1;
    const QString nodo = TextoNodoLector(l.tipo);
    log(QStringLiteral("Iniciando captura de KorOrva con ") + QString::number(l.lecturas) + QStringLiteral(" capturas."));
    // Fills tabla_roms.ds1994 afresh, since that is the ROM checked on the next line.
    LeerROM();
    if (!comprobarRomRegistrada(tabla_roms.ds1994, true))
        return false;
    const int longreg = l.longreg > 0 ? l.longreg : 8;
    int guardadas = 0;
    int direccion = l.inic;
    if (l.ptr - l.inic > 0) {
        logPunteros();
        while (direccion < l.ptr && serie_out.estado == 0) {
            // A full block of 240 bytes holds 30 records of 8 bytes, so none of that size is split
            // between two blocks. The last block is shorter: with 100 bytes left, 12 records are
            // walked and the 4 bytes over are ignored.
            const int bloque = qMin(240, l.ptr - direccion);
            l.longi = bloque;
            log(QString(20, QLatin1Char('-')));
            log(QStringLiteral("Leyendo ") + QString::number(bloque) + QStringLiteral(" bytes en posic. ") + QString::number(direccion));
            if (!LeerPaqueteDatos(static_cast<quint16>(direccion), bloque, false)) {
                log(QStringLiteral("Error LeerPaqueteDatos(") + QString::number(direccion) + QStringLiteral(",") + QString::number(bloque)
                    + QStringLiteral(")"));
                break;
            }
            // The received length includes the answer letter, hence the one extra byte.
            if (serie_in.longi != bloque + 1) {
                log(QStringLiteral("Error longitud lectura :") + QString::number(serie_in.longi - 1));
                break;
            }
            log(QString::number(bloque) + QStringLiteral(" bytes leídos ok"));
            const QByteArray datos = capturaserie_Bloque(bloque);
            const auto* d = reinterpret_cast<const quint8*>(datos.constData());
            for (int x = 0; x + longreg <= bloque; x += longreg) {
                if (tratarRegistroRegistrado(d + x, longreg, QStringLiteral("X = ") + QString::number(direccion + x)))
                    ++guardadas;
            }
            progreso(l.orden, maximo_);
            estado(TextoProgreso(recuperandoOrva(), l.continuo, nodo, l.numero, porcentaje()));
            eventos();
            direccion += bloque;
        }
    }
    // When a block fails, direccion still points at its start, so the log and recorridoCompleto
    // get the address where the walk stopped.
    logFinRecorrido(direccion, guardadas);
    return recorridoCompleto(direccion, recuperandoOrva(), nodo) && guardadas == l.lecturas && l.chk == 0;
}

// Like the KorOrva walk, but a failed block ends it at once, and the number of accepted records is
// not compared with the number announced; a complete walk with l.chk at 0 is enough.
bool MotorCaptura::CapturarFichador()
{
    TLector& l = lector();
    const bool recuperar = opciones_lectores.CheckBox_recuperar_fichgsm || recuperando;
    const QString nodo = TextoNodoLector(l.tipo);
    progreso(0, l.lecturas, true);
    LeerROM();
    // A ROM that does not match can still be accepted by the user. A refusal is counted as an
    // error of letter C and ends the capture before any record is read.
    if (!ComprobarROM(tabla_roms.ds1994) && !preguntarRomErronea(tabla_roms.ds1994)) {
        AnotarErrorLector(l.numero, l.nombre, QLatin1Char('C'));
        return false;
    }
    // Records are 12 bytes when the header says so and 9 otherwise. The block sizes are whole
    // multiples, 20 records of 12 or 26 of 9, so a record never straddles two blocks.
    const int longreg = l.longreg == 12 ? 12 : 9;
    const int bloqueMaximo = longreg == 12 ? 240 : 234;
    if (l.ptr - l.inic < 0)
        return false;
    int direccion = l.inic;
    l.orden = 1;
    for (;;) {
        if (direccion >= l.ptr || serie_out.estado != 0)
            return recorridoCompleto(direccion, recuperar, nodo) && l.chk == 0;
        const int bloque = qMin(bloqueMaximo, l.ptr - direccion);
        l.longi = bloque;
        const bool leido = LeerPaqueteDatos(static_cast<quint16>(direccion), bloque, false);
        direccion += bloque;
        if (!leido)
            return false;
        const QByteArray datos = capturaserie_Bloque(bloque);
        const auto* d = reinterpret_cast<const quint8*>(datos.constData());
        for (int x = 0; x + longreg <= bloque; x += longreg) {
            const ResultadoRegistro res = TratarRegistro(ctx(), d + x, longreg);
            // The bar steps for each record, whatever its result; the label and the events follow
            // accepted ones only.
            pasoProgreso();
            if (res == ResultadoRegistro::Aceptado) {
                estado(TextoProgreso(recuperar, l.continuo, nodo, l.numero, porcentaje()));
                eventos();
            }
        }
    }
}

// Walks 6-byte records in blocks of up to 180 bytes, 30 records each. Success means reaching ptr
// with the exchange state at 0; the results of TratarRegistro do not affect it.
bool MotorCaptura::CapturarDMax()
{
    TLector& l = lector();
    if (l.lecturas <= 0 || l.inic >= l.ptr) {
        sinInformacion();
        return false;
    }
    // The bar is scaled to the end address, so it is fed with memory positions and not with record
    // counts.
    progreso(0, l.ptr, true);
    l.orden = 1;
    int direccion = l.inic;
    int registros = 0;
    auto etiqueta = [&](int pct) {
        estado(TextoProgreso(false, false, QStringLiteral("Lector"), l.numero, pct));
    };
    while (direccion < l.ptr && serie_out.estado == 0) {
        const int bloque = qMin(180, l.ptr - direccion);
        l.longi = bloque;
        if (!LeerPaqueteDatos(static_cast<quint16>(direccion), bloque, false)) {
            // The position moves past the failed block, possibly up to ptr, but the failed read
            // has left a nonzero state, so the test after the loop still returns false.
            direccion += bloque;
            progreso(direccion, maximo_);
            etiqueta(porcentaje());
            break;
        }
        const QByteArray datos = capturaserie_Bloque(bloque);
        const auto* d = reinterpret_cast<const quint8*>(datos.constData());
        for (int x = 0; x + 6 <= bloque; x += 6) {
            TratarRegistro(ctx(), d + x, 6);
            ++registros;
            if (registros % 10 == 0)
                eventos();
        }
        direccion += bloque;
        progreso(direccion, maximo_);
        etiqueta(porcentaje());
    }
    if (direccion >= l.ptr && serie_out.estado == 0) {
        etiqueta(100);
        return true;
    }
    return false;
}

// Empties a reader by writing zeros over a few bytes near the start of its memory; the records
// themselves are not overwritten. Chips found by BuscarRoms are written through the touch
// interface, otherwise the serial link is used.
bool MotorCaptura::VaciarLector()
{
    if (instalacion.PortNum == 0 && !ComprobarInterfaz())
        return false;
    // Override cursors are stacked, so each way out from here on must restore the cursor exactly
    // once.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    estado(QString());
    bool resultado = false;
    BuscarRoms();
    const QString vaciando = QStringLiteral("Vaciando") + QStringLiteral(" ...");
    if (!RomVacia(tabla_roms.ds1994) || !RomVacia(tabla_roms.ds1904)) {
        // The type is read from the DS1994 if there is one and otherwise from the first DS1996.
        const TRom memoria = !RomVacia(tabla_roms.ds1994) ? tabla_roms.ds1994 : tabla_roms.ds1996[0];
        BufferMemoria tipoLeido{};
        QString tipo;
        if (!RomVacia(memoria) && TMReadRAM(memoria, tipoLeido, 0, false, true, 2))
            tipo = TextoBuffer(tipoLeido.data(), 2);
        if (tipo.trimmed().isEmpty() || tipo.at(0).unicode() == 0) {
            QGuiApplication::restoreOverrideCursor();
            return false;
        }
        estado(vaciando);
        const QByteArray uno(1, char(0)), dos(2, char(0));
        switch (tipo.at(0).unicode()) {
        case 'C': resultado = TMWriteRAM(tabla_roms.ds1994, uno, 10, false); break;
        case 'N':
            resultado = TMWriteRAM(tabla_roms.ds1994, dos, 10, false);
            resultado = TMWriteRAM(tabla_roms.ds1994, dos, 14, false);
            break;
        case 'R': resultado = TMWriteRAM(tabla_roms.ds1994, uno, 10, false); break;
        case 'S':
            resultado = TMWriteRAM(tabla_roms.ds1996[0], dos, 10, false);
            resultado = TMWriteRAM(tabla_roms.ds1996[0], dos, 14, false);
            break;
        default:
            QGuiApplication::restoreOverrideCursor();
            MostrarMensaje(TextoTipoDesconocido(tipo), 1, 0);
            return false;
        }
    } else {
        if (!LeerPaqueteDatos(0, 2, false)) {
            QGuiApplication::restoreOverrideCursor();
            return false;
        }
        QString tipo;
        for (int i = 0; i < 2; ++i) {
            // The first two header bytes are masked by position. A byte equal to its mask gives 0
            // and is left out, so the type may come out with one letter or none; with none,
            // nothing is written.
            const quint8 b = capturaserie_Datos()[i] ^ MascaraCabecera(i);
            if (b != 0)
                tipo.append(QChar(static_cast<ushort>(b)));
        }
        if (tipo.trimmed().isEmpty()) {
            QGuiApplication::restoreOverrideCursor();
            return false;
        }
        estado(vaciando);
        EscribirMemoriaLector(10, QByteArray(2, char(0)), 100);
        if (serie_out.estado == 0 && tipo == QLatin1String("NP")) {
            EscribirMemoriaLector(57, QByteArray(2, char(0)), 100);
            resultado = true;
        } else {
            resultado = serie_out.estado == 0;
        }
    }
    QGuiApplication::restoreOverrideCursor();
    // After a capture the message first says that the information was downloaded, even when
    // emptying fails, so the user can tell the two outcomes apart.
    const QString prefijo = modo_captura ? QStringLiteral("Información descargada.") + QStringLiteral("\r") : QString();
    if (resultado) {
        estado(QStringLiteral("Lector vaciado."));
        MostrarMensaje(prefijo + QStringLiteral("Lector vaciado."), 0, 0);
    } else {
        estado(QStringLiteral("Error al intentar vaciar el lector"));
        MostrarMensaje(prefijo + QStringLiteral("Error al intentar vaciar el lector"), 1, 0);
    }
    return resultado;
}
