// The capture run: the capture of the reader on the interface or its cable,
// the session row around every capture, its outcome and the warnings.
#include "kormant/readers/captura.h"

#include "kormant/readers/avisos_captura.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/core/ajustes_config.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/codec_lectores.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/red.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

// The plain view still runs the event loop, so a capture on the window thread lets the program
// repaint and take clicks while it waits. Such a click can run other code in the middle of a
// capture.
void VistaCaptura::procesarEventos() { QCoreApplication::processEvents(); }

// The context is made here as well as in IniciarCaptura, so the reader record can be used before
// the first run starts.
MotorCaptura::MotorCaptura(VistaCaptura* vista, QSqlDatabase db)
    : vista_(vista), db_(db), ctx_(std::make_unique<ContextoCaptura>(db))
{
    // Without a view from the caller the engine owns a plain one. vista_ is therefore never null
    // after this and the other methods call it without a check.
    if (!vista_) {
        vistaPropia_ = std::make_unique<VistaCaptura>();
        vista_ = vistaPropia_.get();
    }
    // The function holds this engine's address, so it must not be called once the engine is gone.
    capturarDepot = [this] { return CapturarDepot(); };
}

MotorCaptura::~MotorCaptura()
{
    if (progreso_lectura_tm)
        progreso_lectura_tm = nullptr;
}

void MotorCaptura::ponerRegistro(QStringList* registro)
{
    // The list belongs to the caller and must outlive its use here; null turns the log off. It is
    // kept in the engine too because IniciarCaptura replaces the context and has to hand the list
    // to the new one.
    registro_ = registro;
    ctx_->registro = registro;
}

void MotorCaptura::log(const QString& linea)
{
    if (registro_)
        registro_->append(linea);
}

void MotorCaptura::progreso(int posicion, int maximo, bool visible)
{
    // The position is held between 0 and the maximum: position 7 of 5 is kept as 5, and with a
    // maximum of 0 it is always 0. Both are stored before the view is told, since pasoProgreso and
    // porcentaje work from them.
    maximo_ = maximo;
    posicion_ = qBound(0, posicion, qMax(0, maximo));
    vista_->progreso(posicion_, maximo_, visible);
}

void MotorCaptura::pasoProgreso() { progreso(posicion_ + 1, maximo_); }

// Rounded to the nearest unit: 1 of 3 gives 33 and 2 of 3 gives 67. A maximum of 0, as
// IniciarCaptura leaves it, gives 0 instead of a division by zero.
int MotorCaptura::porcentaje() const { return maximo_ > 0 ? qRound(100.0 * posicion_ / maximo_) : 0; }

void MotorCaptura::estado(const QString& texto)
{
    // The text is remembered because FinalizarCaptura adds its closing line to whatever was last
    // shown.
    estadoTexto_ = texto;
    vista_->estado(texto);
}

void MotorCaptura::eventos() { vista_->procesarEventos(); }

bool MotorCaptura::recuperandoOrva() const { return opciones_lectores.CheckBox_recuperar_orva || recuperando; }

void MotorCaptura::copiarOpciones()
{
    // Taken once, at the start of Capturar: a box changed in the settings later has no effect on
    // opciones_lectores until the next call. The last value, recuperando, comes from the engine
    // and not from the settings.
    const TAjustesConfig& c = Configuracion();
    opciones_lectores.puerto_udp = c.puerto_udp;
    opciones_lectores.CheckBox_recuperar_orva = c.CheckBox_recuperar_orva;
    opciones_lectores.CheckBox_recuperar_fichgsm = c.CheckBox_recuperar_fichgsm;
    opciones_lectores.CheckBox_recuperar_depot = c.CheckBox_recuperar_depot;
    opciones_lectores.CheckBox_recuperar_nova = c.CheckBox_recuperar_nova;
    opciones_lectores.CheckBox_recuperar_miniplus = c.CheckBox_recuperar_miniplus;
    opciones_lectores.CheckBox_recuperar_maxi = c.CheckBox_recuperar_maxi;
    opciones_lectores.recuperando = recuperando;
}

QString MotorCaptura::TextoNodoLector(const QString& tipo)
{
    if (tipo == QLatin1String("U5") || tipo == QLatin1String("B5N"))
        return QStringLiteral("Depot");
    if (tipo == QLatin1String("NF") || tipo == QLatin1String("NG"))
        return QStringLiteral("Fichador");
    return QStringLiteral("Lector");
}

QString MotorCaptura::TextoProgreso(bool recuperar, bool continuo, const QString& nodo, qint32 numero, int porcentaje)
{
    // For a recovery in continuous mode, with node "Lector", number 12 and 45 percent, the result
    // is "Recuperando lecturas ... [Modo Continuo]", a line break and "Lector 12 (45%)".
    QString t = recuperar ? QStringLiteral("Recuperando lecturas") : QStringLiteral("Procesando lecturas");
    t += QStringLiteral(" ...");
    if (continuo)
        t += QStringLiteral(" [") + QStringLiteral("Modo Continuo") + QStringLiteral("]");
    return t + QStringLiteral("\r\n") + nodo + QStringLiteral(" ") + QString::number(numero) + QStringLiteral(" (")
        + QString::number(porcentaje) + QStringLiteral("%)");
}

bool MotorCaptura::preguntarRomErronea(const TRom& rom)
{
    const QString texto = QStringLiteral("Error de CRC en ROM de cabecera en posición %1.\r\"%2\"\r¿Desea seguir capturando?.")
                              .arg(0)
                              .arg(RomAHex(rom.data()));
    return MostrarMensaje(texto, 3, 1) == RespuestaMensaje::Si;
}

// True means "go on", not "the ROM is right": a wrong ROM also gives true when the user chooses to
// continue. With anotar false the reader is left out of the final warnings, but the question is
// still asked.
bool MotorCaptura::comprobarRomRegistrada(const TRom& rom, bool anotar)
{
    const QString hex = RomAHex(rom.data());
    if (ComprobarROM(rom)) {
        log(QStringLiteral("Rom: ") + hex + QStringLiteral(" correcta"));
        return true;
    }
    if (anotar)
        AnotarErrorLector(lector().numero, lector().nombre, QLatin1Char('C'));
    log(QStringLiteral("Rom incorrecta: ") + hex);
    return preguntarRomErronea(rom);
}

void MotorCaptura::logPunteros()
{
    log(QStringLiteral("Puntero situado en INIC: ") + QString::number(lector().inic));
    log(QStringLiteral("Limite del puntero: ") + QString::number(lector().ptr));
}

// The last byte of a record is its checksum, worked out over the bytes before it: in a record of
// 8, byte 7 is checked against bytes 0 to 6. longreg must be at least 1. A record refused for
// another reason returns false and leaves no line in the log.
bool MotorCaptura::tratarRegistroRegistrado(const quint8* registro, int longreg, const QString& posicion)
{
    const ResultadoRegistro res = TratarRegistro(ctx(), registro, longreg);
    if (res == ResultadoRegistro::Aceptado) {
        log(posicion + QStringLiteral(" CHK OK: ") + QString::number(registro[longreg - 1]));
        return true;
    }
    if (res == ResultadoRegistro::ErrorChecksum)
        log(posicion + QStringLiteral(" Error CHK: Esperado: ") + QString::number(registro[longreg - 1]) + QStringLiteral(" Obtenido: ")
            + QString::number(ComplementoSuma(registro, longreg - 1)));
    return false;
}

void MotorCaptura::logFinRecorrido(int pos, int guardadas)
{
    const TLector& l = lector();
    log(QString(20, QLatin1Char('-')));
    log(QStringLiteral("Captura finalizada:"));
    log(QStringLiteral("Dir: ") + QString::number(pos) + QStringLiteral(" sobre ") + QString::number(l.ptr));
    log(QStringLiteral("Lecturas: ") + QString::number(guardadas) + QStringLiteral(" de ") + QString::number(l.lecturas));
    log(QStringLiteral("Fallos CHK: ") + QString::number(l.chk));
}

bool MotorCaptura::recorridoCompleto(int pos, bool recuperar, const QString& nodo)
{
    const TLector& l = lector();
    // Complete needs three things: no error on the line, a limit above 0 and a position that has
    // reached it. With a limit of 100, position 96 is not complete and 100 is. A limit of 0 never
    // counts as a finished walk.
    if (serie_out.estado != 0 || l.ptr <= 0 || pos < l.ptr)
        return false;
    estado(TextoProgreso(recuperar, l.continuo, nodo, l.numero, 100));
    return true;
}

// The order of the two moments does not matter, and seconds short of a minute are dropped: 119
// seconds give 1.
qint64 MotorCaptura::minutosEntre(const QDateTime& a, const QDateTime& b) { return qAbs(SegundosEntre(a, b)) / 60; }

void MotorCaptura::sinInformacion()
{
    const QString texto = QStringLiteral("No hay información en el lector.");
    estado(texto);
    MostrarMensaje(texto, 0, 0);
}

// ---------------------------------------------------------------------------
// The capture run

bool MotorCaptura::ComprobarInterfaz()
{
    // A port already found is taken as it is, without asking the interface again. Only a 0 leads
    // to a search.
    if (instalacion.PortNum != 0)
        return true;
    if (Configuracion().Check_no_puertos) {
        MostrarMensaje(TextoBusquedaInterfazDeshabilitada(), 1, 0);
        return false;
    }
    BuscarInterfaz();
    // BuscarInterfaz sets the port number to 0 before it starts, so a 0 here means that no port
    // answered.
    if (instalacion.PortNum == 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return false;
    }
    return true;
}

// Runs between IniciarCaptura, which prepares the context filled here, and FinalizarCaptura, which
// closes the session. It returns false without touching the reader when there is no interface or
// the port does not open; exceptions from the capture pass on to the caller.
bool MotorCaptura::Capturar()
{
    copiarOpciones();
    // The PC clock stamps the capture: a clock that drifts from the time
    // server is reported before capturing (the program never sets it).
    if (const TAjustesConfig& cs = Configuracion(); cs.Check_sincro_serv && !cs.sincro_serv.trimmed().isEmpty())
        AvisarDesfaseHoraServidor(cs.sincro_serv.trimmed(), cs.diferencia_sincro);
    if (!ComprobarInterfaz())
        return false;
    if (!AbrirSerie(instalacion.puerto))
        return false;
    estado(QStringLiteral("Accediendo al lector ..."));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    lector().chk = 0;
    bool resultado = false;
    try {
        if (conexion_udp) {
            // No device search over UDP: nothing of an earlier search may
            // make an Ethernet reader look like a touch memory.
            LimpiarRoms();
        } else {
            // The count only serves the developer alert; the choice below looks at tabla_roms.
            const int n = BuscarRoms();
            if (EsModoDesarrollo())
                AlertaProgramacion(QString::number(n) + QStringLiteral(" roms encontradas"));
        }
        // Either of these two ROMs sends the capture through the touch memory path. With the table
        // cleared for UDP, both are empty and the serial path is taken.
        if (!RomVacia(tabla_roms.ds1994) || !RomVacia(tabla_roms.ds1904))
            resultado = CapturarLectorTM();
        else
            resultado = CapturarLectorSerie();
    } catch (...) {
        // Override cursors are stacked, so each one set must be taken off on every way out, or the
        // wait cursor would stay after the error.
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
    return resultado;
}

// The old context is destroyed here, so no reference to its reader record or its errors may be
// kept across this call.
bool MotorCaptura::IniciarCaptura()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    vista_->inicioCaptura();
    // A fresh context: reader record, readings, problems and new readers of this run only.
    ctx_ = std::make_unique<ContextoCaptura>(db_);
    ctx_->registro = registro_;
    // The session id is read when the function is called, not now, so the view receives the one
    // set further down.
    ctx_->refrescarLecturas = [this] { vista_->lecturasParciales(ctx_->capid); };
    estado(QString());
    nlector = 0;
    tabla_roms.ds1994 = TRom{};
    serie_out.estado = 0;
    progreso(0, 0, false);
    eventos();
    try {
        qint64 id = 0;
        // When no session row can be opened, the id is not set, and FinalizarCaptura stops early
        // if it finds 0 there. The result is true even then, so the caller cannot learn of the
        // failure from it.
        if (IniciaTransCaptura(id, tipo_captura)) {
            ctx_->capid = id;
            vista_->lecturasActualizadas(id);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error al abrir inicializar captura:\r\r") + QString::fromUtf8(e.what()));
    }
    QGuiApplication::restoreOverrideCursor();
    return true;
}

int MotorCaptura::FilasCaptura() const
{
    // Counts the rows really stored for this session, on the engine's own connection if it has
    // one, else on the main one. A failed query counts as 0, which the callers treat as a capture
    // without readings.
    try {
        QSqlDatabase base = db_.isValid() ? db_ : ConexionPrincipal();
        return ValorUnico(base, QStringLiteral("select count(*) from hcaps where id = ?"), {ctx_->capid}).toInt();
    } catch (...) {
        return 0;
    }
}

void MotorCaptura::FinalizarCaptura(bool ok, bool ofrecerVaciar)
{
    // The capture's readings are committed before anything reads the session.
    const bool escritas = ctx_->Confirmar();
    const int noGuardadas = ctx_->lecturasNoGuardadas();
    // With no session row there is nothing to close. This leaves before the wait cursor is set, so
    // none has to be restored.
    if (ctx_->capid == 0) {
        vista_->finCaptura(false);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const qint64 id = ctx_->capid;
    vista_->lecturasActualizadas(id);
    TLector& l = lector();
    // A copy, so that the rest is judged by the state in which the capture ended, whatever
    // VaciarLector does to the line afterwards.
    const qint32 e = serie_out.estado;
    // A walk that failed, or readings that could not all be stored, never
    // make a successful capture, and such a reader is never emptied.
    const bool exito = ok && escritas && noGuardadas == 0;
    bool vaciado = false;
    QString texto;
    // No answer and a stop by the user come before the readings: even if some were captured, no
    // summaries are shown and emptying is not offered. Any other error with readings still shows
    // the summaries, but not the "finalizada" text.
    if (e == kEstadoSinRespuesta) {
        texto = QStringLiteral("Sin respuesta en %1").arg(instalacion.puerto);
        estado(texto);
    } else if (e == kEstadoDetenido) {
        texto = QStringLiteral("Detenido por el usuario.");
        estado(texto);
        MostrarMensaje(QStringLiteral("Captura detenida."), 0, 0);
    } else if (l.lecturas > 0) {
        if (e == 0) {
            progreso(maximo_, maximo_);
            texto = recuperando ? QStringLiteral("Recuperación finalizada.") : QStringLiteral("Captura finalizada.");
            estado(texto);
        }
        if (FilasCaptura() > 0)
            vista_->mostrarResumenes(id);
        // Emptying destroys the reader's copy, so every condition must hold: all readings stored,
        // no problem noted for any reader, no line error, and a caller that allows it. With
        // Check_BorrarLector ticked it is done without asking.
        if (exito && ctx_->errores.isEmpty() && e == 0 && ofrecerVaciar) {
            if (Configuracion().Check_BorrarLector) {
                vaciado = VaciarLector();
            } else if (MostrarMensaje(QStringLiteral("Toda la información ha sido capturada y almacenada.") + QStringLiteral("\r\n")
                                          + QStringLiteral("¿Desea vaciar la información del lector?"),
                                      2, 1)
                       == RespuestaMensaje::Si) {
                vaciado = VaciarLector();
            }
            // Added whether or not the reader was emptied, below the text shown at that moment.
            estado(estadoTexto_ + QStringLiteral("\r\n") + QStringLiteral("Conecte el lector y pulse \"%1\"").arg(QStringLiteral("Capturar")));
        }
    }
    vista_->mostrarChk(l.chk);
    try {
        // The session is closed for every outcome, failed and stopped captures included, with
        // exito and vaciado telling them apart. It must come before l.tipo is cleared below. A
        // failure here is only reported, so the warnings and the view's closing still follow.
        FinalizaTransCaptura(id, l.numero, l.nserie, l.tipo, tipo_captura, l.nombre, exito, vaciado);
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error en FinalizarCaptura:\r") + QString::fromUtf8(ex.what()));
    }
    const TAjustesConfig& c = Configuracion();
    const bool recuperacionMarcada = c.CheckBox_recuperar_depot || c.CheckBox_recuperar_orva || c.CheckBox_recuperar_fichgsm
        || c.CheckBox_recuperar_maxi || c.CheckBox_recuperar_nova || c.CheckBox_recuperar_miniplus;
    // During a recovery the reader warnings are left out, whether it was started by the engine or
    // by a box in the settings.
    if (!ctx_->errores.isEmpty() && !recuperando && !recuperacionMarcada)
        MostrarAvisosLectores();
    l.tipo.clear();
    ctx_->errores.clear();
    if (noGuardadas > 0)
        MostrarMensaje(QStringLiteral("No se han podido guardar %1 lecturas de esta captura en la base de datos.\r\r"
                                      "No vacíe el lector: captúrelo de nuevo cuando se haya resuelto el problema.")
                           .arg(noGuardadas),
                       3, 0);
    if (l.sincronizado && c.diferencia_sincro > 0)
        MostrarMensaje(QStringLiteral("El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en hora."),
                       0, 0);
    if (!ctx_->AltaLectores.isEmpty())
        MostrarMensaje(QStringLiteral("Se han dado de alta automática los siguientes lectores:") + QStringLiteral("\r") + ctx_->AltaLectores, 0, 0);
    // The recovery boxes apply to one capture only.
    TAjustesConfig& m = Configuracion();
    // c and m are the same settings object, so this has to stay after recuperacionMarcada is
    // worked out; cleared earlier, the boxes would no longer hold back the warnings.
    m.CheckBox_recuperar_depot = m.CheckBox_recuperar_orva = m.CheckBox_recuperar_fichgsm = false;
    m.CheckBox_recuperar_maxi = m.CheckBox_recuperar_nova = m.CheckBox_recuperar_miniplus = false;
    // The view is told whether rows were stored, not whether the capture succeeded: a broken walk
    // that saved some readings gives true.
    vista_->finCaptura(FilasCaptura() > 0);
    QGuiApplication::restoreOverrideCursor();
}

void MotorCaptura::AnotarErrorLector(qint32 reader, const QString& nombre, QChar letra)
{
    // A problem that cannot be noted goes to the developer alert and does not break off the
    // capture.
    try {
        ctx_->AnotarErrorLector(reader, nombre, letra);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en AnotarErrorLector:\r") + QString::fromUtf8(e.what()));
    }
}

void MotorCaptura::MostrarAvisosLectores()
{
    // One list per letter, each reader on its own line as "12 (name)". C, F and S share the first
    // window and P has the second; a letter other than these would be collected but not shown.
    QMap<QChar, QString> listas;
    for (const ErrorLector& e : ctx_->errores) {
        QString& lista = listas[e.tipo];
        if (!lista.isEmpty())
            lista += QStringLiteral("\r\n");
        lista += QString::number(e.lector) + QStringLiteral(" (") + e.nombre + QStringLiteral(")");
    }
    const QString c = listas.value(QLatin1Char('C')), f = listas.value(QLatin1Char('F')), s = listas.value(QLatin1Char('S'));
    if (!c.isEmpty() || !f.isEmpty() || !s.isEmpty()) {
        QStringList secciones;
        if (!c.isEmpty()) {
            secciones << QStringLiteral("Los valores de cabecera de los siguientes lectores son incorrectos:") + QStringLiteral("\r\n") + c;
            secciones << QStringLiteral("Deben ser revisados.");
        }
        if (!f.isEmpty())
            secciones << QStringLiteral("Los siguientes lectores presentaron errores de protocolo:") + QStringLiteral("\r\n") + f;
        if (!s.isEmpty())
            secciones << QStringLiteral("Los siguientes lectores presentaron errores de checksum:") + QStringLiteral("\r\n") + s;
        // One piece of advice serves protocol and checksum errors alike, so it appears once even
        // when both lists have readers.
        if (!f.isEmpty() || !s.isEmpty())
            secciones << QStringLiteral("Debería comprobar sus pilas y someterlos a una prueba de funcionamiento.");
        TFormAvisoErrorCaptura aviso(QApplication::activeWindow());
        // The text must be set before AjustarAlTexto, which measures its lines to size the window.
        aviso.texto_error->setText(TextoEnLineas(secciones.join(QStringLiteral("\r\n\r\n"))));
        aviso.AjustarAlTexto();
        QApplication::beep();
        ServicioDialogos::actual().ejecutar(aviso);
    }
    const QString p = listas.value(QLatin1Char('P'));
    if (!p.isEmpty()) {
        // Created after the first window has been run, so a capture with both kinds of problem
        // shows the two in turn.
        TFormPilaBaja pila(QApplication::activeWindow());
        pila.mens->setText(TextoEnLineas(QStringLiteral("Debe sustituir la pila de los siguientes lectores:") + QStringLiteral("\r\n") + p
                                         + QStringLiteral("\r\n\r\n") + QStringLiteral("Un nivel bajo de la pila puede producir errores de lectura.")));
        pila.AjustarAlTexto();
        ServicioDialogos::actual().ejecutar(pila);
    }
}
