/*
 * Gathers facts about the machine and the installation, asks the operator for texts and keys, and
 * offers small helpers for serial ports, files and memos. The facts come from Qt, /proc, /sys and
 * the Firebird client library; InformeSistema collects them with the program's global settings
 * into one list of lines, leaving a value empty when it cannot be had. The dialogs run through
 * ServicioDialogos, and ClaveOlvidada builds on Preguntar with a challenge and a computed answer.
 * The functions hold no state of their own between calls: results go back by return value or
 * through reference parameters.
 */
#include "shared/soporte_sistema.h"

#include "platform/dialogos.h"
#include "platform/puerto_serie.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QStyle>
#include <QSysInfo>
#include <QTextBlock>
#include <QThread>
#include <QTime>
#include <QValidator>

#include <ibase.h>

#include <algorithm>
#include <cmath>

namespace {

// Value of a "key : value" line of a /proc file; empty when absent.
QString ssValorProc(const QString& fichero, const QString& clave)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Files of /proc tell a size of 0, so atEnd() holds from the start: the
    // whole text is read until the end instead.
    const QList<QByteArray> lineas = f.readAll().split('\n');
    // The first matching line wins. /proc/cpuinfo repeats its keys for each processor, so the
    // value is that of the first one listed.
    for (const QByteArray& l : lineas) {
        const QString linea = QString::fromUtf8(l);
        const int dos = int(linea.indexOf(QLatin1Char(':')));
        // The key is trimmed because /proc pads it with tabs or blanks before the colon, and it
        // must then match exactly. The cut is at the first colon, so a value may hold colons
        // itself.
        if (dos > 0 && linea.left(dos).trimmed() == clave)
            return linea.mid(dos + 1).trimmed();
    }
    return {};
}

// Takes the number of a line such as "MemTotal: 2048 kB" and gives bytes: 2048 * 1024 = 2097152.
// An absent key gives an empty text and so 0.
quint64 ssKbProc(const QString& clave)
{
    return ssValorProc(QStringLiteral("/proc/meminfo"), clave).section(QLatin1Char(' '), 0, 0).toULongLong() * 1024;
}

// A number with two decimals, "," as decimal and "." as thousands separator
// (the formats the programs force).
QString ssNumero(double v)
{
    // The digits are grouped without the sign, which is put back at the end; otherwise "-123456"
    // would count the minus as a digit.
    const QString t = QString::number(std::abs(v), 'f', 2);
    QString entero = t.section(QLatin1Char('.'), 0, 0);
    // Going from right to left keeps the positions still to come valid: "1234567" becomes
    // "1234.567", then "1.234.567". Stopping before 0 avoids a leading "." on "123".
    for (int i = int(entero.size()) - 3; i > 0; i -= 3)
        entero.insert(i, QLatin1Char('.'));
    return (v < 0 ? QStringLiteral("-") : QString()) + entero + QLatin1Char(',') + t.section(QLatin1Char('.'), 1, 1);
}

// Converts what is typed to upper case.
class ssMayusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the text in place and accepts it whatever it holds: the line edit shows the changed
    // text, so the validator converts and never rejects a key.
    State validate(QString& texto, int&) const override
    {
        texto = texto.toUpper();
        return Acceptable;
    }
};

// An empty path counts as not installed, like a path that does not exist; VersionFichero is called
// only for a file that is there.
QString ssVersionOno(const QString& fichero)
{
    if (fichero.isEmpty() || !QFileInfo::exists(fichero))
        return TextoTraducido(QStringLiteral("No instalado"));
    QString v;
    VersionFichero(fichero, true, false, v);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- system facts

bool ObtenerInfoSistema(InfoSistema& info)
{
    info.arquitectura = QSysInfo::currentCpuArchitecture();
    info.procesadores = QThread::idealThreadCount();
    // The processor count is no part of the verdict; success depends on the architecture name
    // alone.
    return !info.arquitectura.isEmpty();
}

bool EsSistema64Bits()
{
    InfoSistema info;
    ObtenerInfoSistema(info);
    // Matches by text, so "x86_64" and "arm64" both count and "i386" does not.
    return info.arquitectura.contains(QStringLiteral("64"));
}

void ObtenerMemoria(EstadoMemoria& estado)
{
    const quint64 total = ssKbProc(QStringLiteral("MemTotal"));
    // Without a total nothing is written, so the caller's structure keeps the values it came with.
    if (total == 0)
        return;
    estado.totalFisica = total;
    estado.libreFisica = ssKbProc(QStringLiteral("MemAvailable"));
    // Virtual memory is told as RAM plus swap, both for the total and for what is free.
    estado.totalVirtual = total + ssKbProc(QStringLiteral("SwapTotal"));
    estado.libreVirtual = estado.libreFisica + ssKbProc(QStringLiteral("SwapFree"));
}

void VersionWindows(QString& texto)
{
    texto = QSysInfo::prettyProductName();
    // Qt answers "unknown" for a system it cannot identify; that is replaced by the translated
    // word before the bits and the kernel version are appended.
    if (texto.isEmpty() || texto == QLatin1String("unknown"))
        texto = TextoTraducido(QStringLiteral("desconocido"));
    texto += EsSistema64Bits() ? QStringLiteral(" 64 bits") : QStringLiteral(" 32 bits");
    const QString build = QSysInfo::kernelVersion();
    if (!build.isEmpty())
        texto += QStringLiteral(" (Build: ") + build + QLatin1Char(')');
}

void NombreProcesador(QString& texto) { texto = ssValorProc(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")); }

// Gives the speed in whole MHz, or an empty text when neither source has a number.
void VelocidadProcesador(QString& texto)
{
    bool ok = false;
    int mhz = int(ssValorProc(QStringLiteral("/proc/cpuinfo"), QStringLiteral("cpu MHz")).toDouble(&ok));
    // Some processors have no "cpu MHz" line; the empty text then fails to convert and the maximum
    // frequency is read instead. That file is in kHz, so 3600000 gives 3600. The conversion sets
    // ok again, and a file that does not open leaves it false.
    if (!ok) {
        QFile f(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
        if (f.open(QIODevice::ReadOnly))
            mhz = int(f.readAll().trimmed().toLongLong(&ok) / 1000);
    }
    texto = ok ? QString::number(mhz) + QStringLiteral(" MHz") : QString();
}

QString VersionClienteFirebird()
{
    // The library writes into a buffer whose size it is not told, hence the generous length.
    char texto[256] = {};
    isc_get_client_version(texto);
    const QString v = QString::fromLatin1(texto).trimmed();
    // "LI-V6.3.11.33637 Firebird 3.0": platform and kind, the version the
    // library gives for compatibility (6.3), release and build, then the
    // product's own version. The operator knows it as 3.0.11.
    static const QRegularExpression forma(
        QStringLiteral("^[A-Z]{2}-[A-Z](\\d+)\\.(\\d+)\\.(\\d+)\\.\\d+(?:\\s+Firebird\\s+(\\d+)\\.(\\d+))?"));
    const QRegularExpressionMatch m = forma.match(v);
    // A text of another form is handed back as it came, so the report still shows something.
    if (!m.hasMatch())
        return v;
    // Group 4 exists only when the product's name follows; the release (group 3) belongs to both
    // numberings. "LI-V6.3.11.33637" without the name gives 6.3.11.
    if (m.hasCaptured(4))
        return m.captured(4) + QLatin1Char('.') + m.captured(5) + QLatin1Char('.') + m.captured(3);
    return m.captured(1) + QLatin1Char('.') + m.captured(2) + QLatin1Char('.') + m.captured(3);
}

void VersionMotor(QString& version)
{
    // Cleared first, so each early return below leaves an empty version and never the caller's old
    // one.
    version.clear();
    // The connection is looked up only once it is known to be registered, so a report asked for
    // before the database is set up skips the query.
    if (!QSqlDatabase::contains(kConexionPrincipal))
        return;
    QSqlDatabase db = ConexionPrincipal();
    if (!db.isOpen())
        return;
    const QVariant v =
        ValorUnico(db, QStringLiteral("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') as version from rdb$database"));
    if (v.isValid() && !v.isNull())
        version = TextoBD(v).trimmed();
}

QString TextoTamano(const QString& formatoMB, const QString& formatoGB, quint64 bytes)
{
    // Whole megabytes, the remainder dropped. The limit is "more than 1024": exactly 1024 MB is
    // still written as "1.024,00" in the MB format, while 1536 MB becomes "1,50" in the GB one.
    const quint64 mb = bytes / 1048576;
    QString r = mb > 1024 ? formatoGB : formatoMB;
    const double valor = mb > 1024 ? std::round(double(mb) / 1024.0 * 100.0) / 100.0 : double(mb);
    return r.replace(QStringLiteral("%n"), ssNumero(valor));
}

// ---------------------------------------------------------------- system report

void InformeSistema(QStringList& l, const DatosInformeSistema& d)
{
    // Cursors and styles need a QApplication; with a plain core application the report is made
    // without touching them.
    const bool conVentanas = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Qt stacks override cursors, so this one must be paired with the restore at the end of the
    // function; an early return added in between would leave the wait cursor on.
    if (conVentanas)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    l.clear();
    l << QStringLiteral("---- Aplicación ----");
    l << QStringLiteral("Nº serie: ") + instalacion.nserie;
    l << QStringLiteral("Dir. aplic: ") + dir_aplicacion;
    l << QStringLiteral("Dir. Firebird: ") + d.rutaFirebird;
    l << QStringLiteral("Dir. driver ADO: ") + d.rutaDriver;
    l << QStringLiteral("Host serv: ") + d.hostServidor;
    l << QStringLiteral("Puerto serv: ") + d.puertoServidor;
    l << QStringLiteral("Ruta datos: ") + d.rutaDatos;
    l << QStringLiteral("Dir. temp. aplic: ") + dir_temp;
    l << QStringLiteral("Dir. export: ") + dir_export;
    // The asterisk after the port tells that it was forced.
    if (d.puertoInterfaz.isEmpty())
        l << QStringLiteral("Interfaz: No");
    else
        l << QStringLiteral("Interfaz: ") + d.puertoInterfaz + (d.forzarPuerto ? QStringLiteral("*") : QString());
    l << QStringLiteral("Idioma: ") + idioma;

    l << QStringLiteral("---- Versiones ----");
    QString version;
    VersionPrograma(true, version);
    l << QStringLiteral("App: ") + NormalizarVersion(version) + QStringLiteral(" [") +
             FechaPrograma().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QLatin1Char(']');
    QString datos;
    // The data version needs an open connection and the table configqx; without a row, or on an
    // error, the line is still written with an empty value.
    try {
        QSqlDatabase db = ConexionPrincipal();
        if (db.isOpen()) {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select ver, ts from configqx"));
            if (Siguiente(q))
                datos = TextoBD(q.value(0)) + QStringLiteral(" [") +
                        FechaHoraBD(q.value(1)).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QLatin1Char(']');
        }
    } catch (const std::exception&) {
        // The report goes on without the data version.
    }
    l << QStringLiteral("Datos: ") + datos;
    // A server version the caller already knows spares the query to the engine.
    QString servidor = d.versionServidorFB;
    if (servidor.isEmpty()) {
        try {
            VersionMotor(servidor);
        } catch (const std::exception&) {
            // The report goes on without the engine version.
        }
    }
    l << QStringLiteral("Serv. FB: ") + servidor;
    QString cliente;
    // The file named by the caller is asked first; when it gives no version, the client library
    // this process is linked with answers for itself.
    if (!d.rutaFirebird.isEmpty())
        VersionFichero(d.rutaFirebird, false, false, cliente);
    if (cliente.isEmpty())
        cliente = VersionClienteFirebird();
    l << QStringLiteral("Cli. FB: ") + cliente;
    l << QStringLiteral("ODBC.FB: ") + ssVersionOno(d.rutaDriver);

    // USB serial adapters: the Windows driver files when present, else the
    // kernel module of the adapter.
    const auto driverUsb = [](const QStringList& ficheros, const QString& modulo) {
        // The first file found decides, so the order of the list is the order of preference.
        for (const QString& f : ficheros)
            if (QFileInfo::exists(dir_sistema + f))
                return ssVersionOno(dir_sistema + f);
        // The kernel keeps a folder here for a loaded module; the answer is then the module's
        // name, not a version.
        if (QFileInfo::exists(QStringLiteral("/sys/module/") + modulo))
            return modulo;
        return TextoTraducido(QStringLiteral("No instalado"));
    };
    l << QStringLiteral("Usb Prol: ") +
             driverUsb({QStringLiteral("drivers/ser2pl.sys"), QStringLiteral("ser2pl.sys"), QStringLiteral("ser9pl.sys")},
                       QStringLiteral("pl2303"));
    l << QStringLiteral("Usb FTDI: ") +
             driverUsb({QStringLiteral("drivers/ftser2k.sys"), QStringLiteral("ftserui2.dll")}, QStringLiteral("ftdi_sio"));
    // The libraries the program runs on, as this process has them loaded
    // (the file mapped, which names the exact version).
    {
        QStringList mapeadas;
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> filas = maps.readAll().split('\n');
            for (const QByteArray& fila : filas) {
                // A row of maps ends with the path of the mapped file, which begins at the first
                // "/". Anonymous memory and entries such as [heap] have none and are skipped.
                const int barra = fila.indexOf('/');
                if (barra >= 0)
                    mapeadas << QFileInfo(QString::fromLocal8Bit(fila.mid(barra))).fileName();
            }
            // A library is mapped in several segments, each with its own row, so its name turns up
            // repeatedly.
            mapeadas.removeDuplicates();
        }
        for (const char* biblioteca : {"libQt6Core", "libQt6Widgets", "libQt6Sql", "libQt6Network", "libfbclient", "libcurl",
                                       "libssl", "libcrypto", "libmdb", "libz"}) {
            const QString nombre = QString::fromLatin1(biblioteca);
            // Comparing with ".so" included keeps "libz" from matching "libzstd.so". If several
            // names match, the last one mapped is told.
            QString fichero;
            for (const QString& m : mapeadas)
                if (m.startsWith(nombre + QStringLiteral(".so")))
                    fichero = m;
            l << nombre + QStringLiteral(": ") + (fichero.isEmpty() ? QStringLiteral("no cargada") : fichero);
        }
    }
    QString bde;
    l << (ComprobarBDE(bde) ? QStringLiteral("BDE: ") + bde : QStringLiteral("BDE: no inst."));

    l << QStringLiteral("---- SO ----");
    QString so;
    VersionWindows(so);
    l << QStringLiteral("Windows ") + so;
    l << QStringLiteral("Dir. win: ") + dir_windows;
    l << QStringLiteral("Dir. sis: ") + dir_sistema;
    // The variable "temp" wins over Qt's own temporary folder, which is used when it is unset or
    // empty.
    QString temp = qEnvironmentVariable("temp");
    if (temp.isEmpty())
        temp = QDir::tempPath();
    l << QStringLiteral("Dir. temp. sis: ") + temp;
    l << QStringLiteral("Dir. progr: ") + dir_programas;

    l << QStringLiteral("---- Horario ----");
    l << QStringLiteral("Zona: ") + d.zona;
    // The start and end of summer time are listed only when the time change is on.
    if (d.cambiarUtc) {
        l << QStringLiteral("DTS activado.");
        l << QStringLiteral("In -> Ve: ") + d.inicioVerano;
        l << QStringLiteral("Ve -> In: ") + d.finVerano;
        l << QStringLiteral("Ahora: ") + d.zonaActual;
    } else {
        l << QStringLiteral("¡DTS desactivado!");
    }

    l << QStringLiteral("---- Hardware ----");
    QString cpu;
    NombreProcesador(cpu);
    l << QStringLiteral("Procesador: ") + cpu.trimmed();
    // The environment variable is taken first; Qt's count of usable threads stands in when it is
    // missing.
    QString nucleos = qEnvironmentVariable("NUMBER_OF_PROCESSORS");
    if (nucleos.isEmpty())
        nucleos = QString::number(QThread::idealThreadCount());
    l << QStringLiteral("Núcleos: ") + nucleos;
    QString velocidad;
    VelocidadProcesador(velocidad);
    l << QStringLiteral("Velocidad: ") + velocidad;
    EstadoMemoria m;
    ObtenerMemoria(m);
    l << TextoTamano(QStringLiteral("RAM total: %n MB"), QStringLiteral("RAM total: %n GB"), m.totalFisica);
    l << TextoTamano(QStringLiteral("RAM libre: %n MB"), QStringLiteral("RAM libre: %n GB"), m.libreFisica);
    // Without a system folder the root is measured. rootPath() then gives the mount point of the
    // volume holding the folder, which may be shorter than the folder itself.
    const QStorageInfo disco(dir_windows.isEmpty() ? QDir::rootPath() : dir_windows);
    const QString unidad = disco.rootPath();
    l << QStringLiteral("Unidad sistema: ") + unidad;
    // arg() fills only the numbered marker, so "%n" survives for TextoTamano. Qt gives -1 for a
    // volume it cannot read; without the qMax the cast to unsigned would turn it into an enormous
    // size.
    l << TextoTamano(QStringLiteral("Capacidad %1: %n MB").arg(unidad), QStringLiteral("Capacidad %1: %n GB").arg(unidad),
                     quint64(qMax<qint64>(0, disco.bytesTotal())));
    l << TextoTamano(QStringLiteral("Disponible %1: %n MB").arg(unidad),
                     QStringLiteral("Disponible %1: %n GB").arg(unidad), quint64(qMax<qint64>(0, disco.bytesAvailable())));

    l << QStringLiteral("---- Sesión ----");
    l << QStringLiteral("Usuario: ") + usuario_windows;
    l << QStringLiteral("PC: ") + equipo;
    // A domain equal to the computer's name, in whatever case, means no real domain, and the two
    // lines are left out.
    if (!dominio_windows.isEmpty() && dominio_windows.compare(equipo, Qt::CaseInsensitive) != 0) {
        l << QStringLiteral("Dominio: ") + dominio_windows;
        l << QStringLiteral("Servidor: ") + servidor_logon;
    }
    if (conVentanas)
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- prompts

bool Preguntar(const QString& titulo, const QString& mensaje, QString& respuesta, bool mayusculas, bool oculto)
{
    TFormPregunta f;
    f.setWindowTitle(titulo);
    f.mensaje->setText(mensaje);
    // The validator is a child of the line edit and is freed with it.
    if (mayusculas)
        f.respuesta->setValidator(new ssMayusculas(f.respuesta));
    f.respuesta->setEchoMode(oculto ? QLineEdit::Password : QLineEdit::Normal);
    f.respuesta->setText(mayusculas ? respuesta.toUpper() : respuesta);
    // With the proposal selected, the first key typed replaces it.
    f.respuesta->selectAll();
    f.Ajustar();
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        respuesta = mayusculas ? f.respuesta->text().toUpper() : f.respuesta->text();
        return true;
    }
    // Cancelling empties the answer, so the proposed text does not survive; callers must go by the
    // return value to tell a cancel from an empty answer.
    respuesta.clear();
    return false;
}

// Builds the form in code, top to bottom. The widgets and the nested layouts end up owned by the
// dialog, so nothing is deleted by hand; the object names identify each control.
TFormDatosContacto::TFormDatosContacto(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDatosContacto"));
    auto* capa = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("Datos de contacto:"), this);
    titulo->setObjectName(QStringLiteral("Label_datos"));
    QFont negrita = titulo->font();
    negrita.setBold(true);
    titulo->setFont(negrita);
    capa->addWidget(titulo);

    auto* rejilla = new QGridLayout;
    // Adds one row, label at the left and edit at the right, and returns the edit for its member.
    // The buddy link lets a label's shortcut move the focus to its field.
    const auto campo = [this, rejilla](int fila, const char* nombre, const char* etiqueta, const QString& texto) {
        auto* l = new QLabel(texto, this);
        l->setObjectName(QString::fromLatin1(etiqueta));
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nombre));
        l->setBuddy(e);
        rejilla->addWidget(l, fila, 0);
        rejilla->addWidget(e, fila, 1);
        return e;
    };
    Edit_empresa = campo(0, "Edit_empresa", "Label_empresa", QStringLiteral("Empresa / Delegación"));
    Edit_nombre = campo(1, "Edit_nombre", "Label_nombre", QStringLiteral("Nombre"));
    Edit_telefono = campo(2, "Edit_telefono", "Label_telefono", QStringLiteral("Teléfonos"));
    capa->addLayout(rejilla);

    auto* nota = new QLabel(
        QStringLiteral("No se atenderán aquellas solicitudes en que falten estos datos, o estén incompletos."), this);
    nota->setObjectName(QStringLiteral("Label_nota"));
    nota->setWordWrap(true);
    capa->addWidget(nota);
    auto* pide = new QLabel(QStringLiteral("Si tiene alguna observación que hacernos:"), this);
    pide->setObjectName(QStringLiteral("Label_observaciones"));
    capa->addWidget(pide);
    Observaciones = new QPlainTextEdit(this);
    Observaciones->setObjectName(QStringLiteral("Observaciones"));
    // Twice the height of a plain memo: room for a real description.
    Observaciones->setMinimumHeight(2 * 70);
    // The stretch factor gives the spare height to the memo when the dialog grows.
    capa->addWidget(Observaciones, 1);

    BConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    BConfirmar->setObjectName(QStringLiteral("BConfirmar"));
    BConfirmar->setIcon(ImagenLibreria(QStringLiteral("bok")));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->setIcon(ImagenLibreria(QStringLiteral("bcancel")));
    connect(BConfirmar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(BConfirmar);
    botones->addWidget(BCancelar);
    capa->addLayout(botones);
    resize(440, 380);
    // Styling and translation come last, once the controls they work on have been created.
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Lays the answers out as "label: value" lines ended by CR LF and closed by a rule of 20 dashes.
// An empty field leaves its label alone; the remarks add a second block, closed in the same way.
QString TFormDatosContacto::Texto() const
{
    const QString raya(20, QLatin1Char('-'));
    const QString fin = QStringLiteral("\r\n");
    QString t = QStringLiteral("Empresa: ") + Edit_empresa->text() + fin + QStringLiteral("Contacto: ") +
                Edit_nombre->text() + fin + QStringLiteral("Teléfono: ") + Edit_telefono->text() + fin + raya + fin;
    QString memo = Observaciones->toPlainText();
    if (!memo.isEmpty()) {
        // Qt separates the memo's lines with a bare LF, so each is widened to CR LF to match the
        // rest of the text.
        memo.replace(QLatin1Char('\n'), fin);
        int n = int(memo.size());
        // Only trailing blanks and line breaks are cut; indentation at the start stays.
        // "a\r\n\r\n" becomes "a", and fin then supplies its one line end.
        while (n > 0 && memo.at(n - 1).isSpace())
            --n;
        t += TextoTraducido(QStringLiteral("Observaciones")) + QLatin1Char(':') + fin + memo.left(n) + fin + raya + fin;
    }
    return t;
}

// An empty text means the dialog was cancelled. A confirmed one is never empty, since the labels
// are written even for blank fields.
void TextoSolicitudInformacion(const QString& titulo, QString& texto)
{
    TFormDatosContacto f;
    f.setWindowTitle(titulo);
    texto = ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted ? f.Texto() : QString();
}

// Seconds outside 0 to 59 are brought to the nearest end, so 75 counts as 59. The product is taken
// in 64 bits to avoid overflow, and the final 1 keeps the challenge from being 0: second 0 gives
// 1.
int RetoClaveOlvidada(int segundos)
{
    return int((qint64(qBound(0, segundos, 59)) * kRetoMultiplicador) % kRetoModulo) + 1;
}

// Applies the same multiply-and-mask step reto times to the seed and returns the low 16 bits, so
// the answer lies between 0 and 65535. A challenge of 0 or less runs no step and gives the seed's
// own low bits. Whoever supplies the answer must use the same constants and the same number of
// steps.
int RespuestaClaveOlvidada(int reto)
{
    quint64 v = kRespuestaSemilla;
    for (int i = 0; i < reto; ++i)
        v = (v * kRespuestaMultiplicador) & kRespuestaMascara;
    return int(v & 0xFFFF);
}

// True only for the right answer. Cancelling returns false in silence, while a wrong answer is
// told first.
bool ClaveOlvidada()
{
    // The clock is read once: the number shown and the answer expected must come from the same
    // challenge, even if the operator takes minutes to reply.
    const int reto = RetoClaveOlvidada(QTime::currentTime().second());
    const int esperada = RespuestaClaveOlvidada(reto);
    // In development mode the expected answer is already filled in; otherwise the field starts
    // empty.
    QString respuesta = EsModoDesarrollo() ? QString::number(esperada) : QString();
    const QString mensaje =
        TextoTraducido(QStringLiteral("El personal técnico de Korvanel debe proporcionarle una\rclave para acceder a esta "
                                      "opción.\r\nIntroduzca la clave correspondiente a: %d"))
            .replace(QStringLiteral("%d"), QString::number(reto));
    if (!Preguntar(TextoTraducido(QStringLiteral("Acceso protegido por clave")), mensaje, respuesta, false, true))
        return false;
    bool ok = false;
    const int dada = respuesta.trimmed().toInt(&ok);
    // Compared as integers, so blanks around the number or leading zeros do not matter; a text
    // that is no number fails through ok.
    if (ok && dada == esperada)
        return true;
    MostrarMensaje(TextoTraducido(QStringLiteral("Clave RTC no válida.")), 3, 0);
    return false;
}

// ---------------------------------------------------------------- serial ports

QStringList OrdenarPuertosCOM(const QStringList& nombres)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,4})"));
    QList<QPair<QString, QString>> claves;   // (sort key, name)
    for (const QString& n : nombres) {
        const QString nombre = n.toUpper();
        const auto m = com.match(nombre);
        // A name of another form serves as its own sort key, in upper case.
        if (!m.hasMatch()) {
            claves.append({nombre, nombre});
            continue;
        }
        const QString numero = m.captured(1);
        // A single digit is padded in the key alone: COM3 sorts as COM03, before COM10, and is
        // still listed as COM3. Whatever follows the digits is dropped.
        claves.append({QStringLiteral("COM") + (numero.size() == 1 ? QStringLiteral("0") : QString()) + numero,
                       QStringLiteral("COM") + numero});
    }
    // Names with equal keys keep the order in which they came.
    std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList r;
    for (const auto& c : claves)
        r << c.second;
    return r;
}

void ListarPuertosCOM(QStringList& lineas)
{
    lineas.clear();
    QStringList nombres;
    for (const auto& p : PuertosCOM())
        nombres << p.first;
    lineas = OrdenarPuertosCOM(nombres);
}

// ---------------------------------------------------------------- files and memos

void BuscarFicheros(const QString& carpeta, const QString& mascaras, QStringList& lista, const QString& prefijo,
                    bool recursivo)
{
    // Appends to the list without clearing it, which the recursion relies on; a caller wanting a
    // fresh result empties it first. A folder that does not exist adds nothing.
    const QDir dir(carpeta);
    if (!dir.exists())
        return;
    const QString antes = prefijo.isEmpty() ? QString() : prefijo + QLatin1Char('/');
    // Each mask makes its own pass, so a name matching two of them is listed twice: "a.txt" with
    // "*.txt;a*".
    for (const QString& mascara : mascaras.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString m = mascara.trimmed().toLower();
        if (m.isEmpty())
            continue;
        // Masks match without regard to case, as on the original file systems.
        for (const QString& n :
             dir.entryList({m}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name))
            lista << antes + n.toLower();
    }
    if (!recursivo)
        return;
    // Subfolders are entered whether or not their name matches a mask. The prefix grows with "/"
    // and the folder's name: starting from an empty one, b.txt inside Docs is listed as
    // "/Docs/b.txt". File names are put in lower case, the folders in the prefix are not.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        BuscarFicheros(dir.filePath(sub), mascaras, lista, prefijo + QLatin1Char('/') + sub, true);
}

// A missing file, a folder and an empty file all give 0.
qint64 TamanoFichero(const QString& fichero)
{
    const QFileInfo fi(fichero);
    return fi.isFile() ? fi.size() : 0;
}

void PonerSoloLectura(const QString& fichero)
{
    const QFileDevice::Permissions p = QFile::permissions(fichero);
    const auto escritura = QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Permissions of 0 are what a missing file gives, and nothing is attempted then. Just the
    // write bits are removed; reading and execution stay as they were.
    if (p && (p & escritura))
        QFile::setPermissions(fichero, p & ~escritura);
}

void QuitarSoloLectura(const QString& fichero)
{
    const QFileDevice::Permissions p = QFile::permissions(fichero);
    // Write permission returns to the owner alone, so after PonerSoloLectura the group and others
    // do not get theirs back.
    if (p && !(p & QFileDevice::WriteOwner))
        QFile::setPermissions(fichero, p | QFileDevice::WriteOwner | QFileDevice::WriteUser);
}

void OcultarFichero(const QString&)
{
    // This platform has no hidden attribute: hiding means renaming, which
    // would lose the file for its callers. Nothing to do.
}

QIcon IconoFichero(const QString& ruta, bool abierto)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    const QFileInfo fi(ruta);
    // The open look applies to folders; for a file the flag has no effect.
    if (abierto && fi.isDir())
        return QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    return QFileIconProvider().icon(fi);
}

int ContarLineas(const QString& fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return 0;
    // Counts line breaks plus one: "a\nb" gives 2, and "a\nb\n" gives 3 because the empty line
    // after the last break counts too. Reading in blocks keeps memory small for large files.
    int n = 1;
    char bloque[1024];
    qint64 leidos;
    while ((leidos = f.read(bloque, sizeof bloque)) > 0)
        n += int(std::count(bloque, bloque + leidos, '\n'));
    return n;
}

void IrALineaMemo(QPlainTextEdit* memo, int linea)
{
    if (!memo)
        return;
    // Lines are numbered from 0, and a negative number goes to the first. Past the end the block
    // is not valid, and the cursor stays where it was.
    const QTextBlock b = memo->document()->findBlockByNumber(qMax(0, linea));
    if (!b.isValid())
        return;
    QTextCursor c(b);
    memo->setTextCursor(c);
    memo->ensureCursorVisible();
}
