#include "kormant/shell/form_backup.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/shell/form_principal.h"
#include "platform/dialogos.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/guardia_bd.h"
#include "shared/mensajes.h"
#include "shared/servidor_alcanzable.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QEventLoop>
#include <QThread>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& backup_RutaForzada()
{
    static QString r;
    return r;
}

// Sets an environment variable for the life of the object and puts back
// what was there before.
class backup_Entorno {
public:
    backup_Entorno(const char* nombre, const QByteArray& valor) : nombre_(nombre), habia_(qEnvironmentVariableIsSet(nombre))
    {
        if (habia_)
            antes_ = qgetenv(nombre);
        qputenv(nombre, valor);
    }
    ~backup_Entorno()
    {
        if (habia_)
            qputenv(nombre_, antes_);
        else
            qunsetenv(nombre_);
    }

private:
    const char* nombre_;
    bool habia_;
    QByteArray antes_;
};

QString backup_Carpeta(const QString& ruta)
{
    return QFileInfo(ruta).absolutePath();
}

// Why the database of `ruta` could not be opened: a server that cannot be
// reached by its host and port (the watch's verdict, else a short question),
// anything else with the engine's error.
QString backup_TextoNoSeAbre(const QString& ruta, const QString& error)
{
    const QString inalcanzable = ServidorSinRespuesta(ruta) ? TextoServidorInalcanzable(ruta) : ServidorInalcanzable(ruta, 2000);
    if (!inalcanzable.isEmpty())
        return inalcanzable;
    return QStringLiteral("No se puede abrir la base de datos:\r") + error;
}

// Why a backup cannot replace the database of `rutaDatos`, or empty when it
// can; `servidor` and `fichero` as FicheroDeEsteEquipo gives them. Through
// this computer's server the server writes the new file, as its own user,
// and this program only renames files in the database's folder: the folder's
// write right is all it needs, for the embedded engine as well.
QString backup_NoRestaurable(const QString& copia, const QString& rutaDatos, QString& servidor, QString& fichero)
{
    if (!FicheroDeEsteEquipo(rutaDatos, servidor, fichero)) {
        QString t = QStringLiteral("Sólo puede restaurarse una base de datos de este equipo:\r%1").arg(rutaDatos);
        QString host, puerto, ruta;
        if (rutaDatos.contains(QLatin1Char(':')) && AnalizarRutaDatos(rutaDatos, host, puerto, ruta) && !EsEsteEquipo(host))
            t += QStringLiteral("\r\rEstá en el equipo %1: restáurela en ese equipo.").arg(host);
        return t;
    }
    const QString carpeta = QFileInfo(fichero).absolutePath();
    if (::access(QFile::encodeName(carpeta).constData(), W_OK | X_OK) != 0) {
        const passwd* usuario = ::getpwuid(::geteuid());
        return QStringLiteral("No se puede sustituir la base de datos:\r%1\r\rEl usuario %2 no puede escribir en la carpeta %3. "
                              "Debe pertenecer a su grupo (%4); si acaba de añadirse a él, inicie una sesión nueva.")
            .arg(fichero, usuario ? QString::fromLocal8Bit(usuario->pw_name) : QString::number(::geteuid()), carpeta,
                 QFileInfo(carpeta).group());
    }
    if (!QFileInfo(fichero).isFile())
        return QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + fichero;
    if (QFileInfo(copia).isDir())
        return QStringLiteral("La copia de seguridad indicada es una carpeta, no un fichero:\r%1\r\r"
                              "Indique el fichero de la copia (.fbk) que hay dentro de ella.")
            .arg(copia);
    if (!QFileInfo(copia).isFile())
        return QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + copia;
    return {};
}

// A free name for a database an earlier restore set aside: "<name>.anterior-"
// and the date and time its content was last written (for a database set
// aside, about when it stopped being the one in use), with "-2", "-3"...
// while that name is taken: nothing is ever renamed over another file.
QString backup_NombreApartada(const QString& anterior)
{
    const QString base =
        anterior + QLatin1Char('-') + QFileInfo(anterior).lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString nombre = base;
    for (int n = 2; QFileInfo::exists(nombre) || QFileInfo(nombre).isSymLink(); ++n)
        nombre = base + QLatin1Char('-') + QString::number(n);
    return nombre;
}

// The swap of the restored file and the database. Where the file system
// allows it both names change in one step, so the database's path never
// stands empty; elsewhere the database is renamed first and the restored
// file takes its name next. Until the database replaced has its name
// "<name>.anterior", a note beside the database ("<name>.sustitucion") holds
// which file is the restored one: a restore cut short (the tool killed, the
// computer off) is finished by the next start of the tool from that note.
struct backup_Nombres {
    QString fichero, nueva, anterior, nota;
    explicit backup_Nombres(const QString& f)
        : fichero(f), nueva(f + QStringLiteral(".restaurando")), anterior(f + QStringLiteral(".anterior")),
          nota(f + QStringLiteral(".sustitucion"))
    {
    }
};

struct backup_Prueba {
    bool enDosPasos = false;
    std::function<void()> corte;
};
backup_Prueba& backup_PruebaSustitucion()
{
    static backup_Prueba p;
    return p;
}

// Which file a path names (device and inode), empty when none.
QByteArray backup_Identidad(const QString& ruta)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(ruta).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

bool backup_Existe(const QString& ruta) { return QFileInfo::exists(ruta) || QFileInfo(ruta).isSymLink(); }

// Both names at once; false with errno when the file system cannot.
bool backup_Intercambiar(const QString& a, const QString& b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(), RENAME_EXCHANGE)
        == 0;
}

// Gives `anterior` to the database replaced, now at `desde`; a database an
// earlier restore left under that name keeps its own, dated. `apartada`
// tells where that one went.
bool backup_GuardarComoAnterior(const backup_Nombres& n, const QString& desde, QString& apartada)
{
    apartada.clear();
    if (backup_Existe(n.anterior)) {
        apartada = backup_NombreApartada(n.anterior);
        if (!QFile::rename(n.anterior, apartada)) {
            apartada.clear();
            return false;
        }
    }
    return QFile::rename(desde, n.anterior);
}

// The wait cursor while a restore runs, where there is a screen to show it
// (the unattended tool runs without one).
class backup_CursorEspera {
public:
    backup_CursorEspera() : puesto_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (puesto_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~backup_CursorEspera()
    {
        if (puesto_)
            QApplication::restoreOverrideCursor();
    }
    backup_CursorEspera(const backup_CursorEspera&) = delete;
    backup_CursorEspera& operator=(const backup_CursorEspera&) = delete;

private:
    bool puesto_;
};

QString backup_CarpetaPorDefecto()
{
    const QString carpeta = dir_aplicacion + QStringLiteral("Backups");
    if (!QFileInfo(carpeta).isDir())
        QDir().mkdir(carpeta);
    return QFileInfo(carpeta).isDir() ? carpeta : QString();
}
}  // namespace

QString RutaGbak()
{
    if (!backup_RutaForzada().isEmpty())
        return backup_RutaForzada();
    QString carpeta = CarpetaMotorFirebird();
    if (!carpeta.isEmpty() && QFileInfo::exists(carpeta + QStringLiteral("/bin/gbak")))
        return carpeta + QStringLiteral("/bin/gbak");
    return QStringLiteral("/usr/bin/gbak");
}

void EstablecerRutaGbak(const QString& ruta)
{
    backup_RutaForzada() = ruta;
}

QString OrigenBackup()
{
    return instalacion.rutadatos;
}

QString NombreBackupPorDefecto(const QDateTime& ahora)
{
    return QStringLiteral("KORMANT_backup_") + ahora.toString(QStringLiteral("yyyy-MM-dd_HH.mm")) + QStringLiteral(".fbk");
}

namespace {
int& backup_SilencioGbak()
{
    static int ms = 10000;
    return ms;
}
}  // namespace

void EstablecerSilencioGbak(int ms) { backup_SilencioGbak() = ms > 0 ? ms : 10000; }

bool EjecutarGbak(const QStringList& argumentos, QStringList& lineas, QString& error, const QString& baseDatos)
{
    error.clear();
    const QString gbak = RutaGbak();
    if (!QFileInfo(gbak).isFile()) {
        error = QStringLiteral("File\r\"") + gbak + QStringLiteral("\"") + QStringLiteral("\r") + QStringLiteral("not found.")
                + QStringLiteral("\r\r") + QStringLiteral("Aborted.");
        return false;
    }
    try {
        // The account travels in the environment only; FIREBIRD and
        // FIREBIRD_LOCK are the program's own and pass unchanged.
        const CredencialesBD& c = Credenciales();
        backup_Entorno usuario("ISC_USER", c.usuario.toUtf8());
        backup_Entorno clave("ISC_PASSWORD", c.clave.toUtf8());
        // gbak waits on its server as long as TCP lets it (minutes, or for
        // ever on a frozen server): the server is asked, as for the
        // program's own calls, while gbak is quiet.
        const QString ruta = baseDatos.trimmed();
        if (TextoServidorInalcanzable(ruta).isEmpty())
            return EjecutarComando(gbak, argumentos, lineas, true) == 0;
        VigilanciaComando vigilancia;
        vigilancia.silencioMs = backup_SilencioGbak();
        vigilancia.atiende = [ruta] { return ServidorInalcanzable(ruta).isEmpty(); };
        const int codigo = EjecutarComando(gbak, argumentos, lineas, true, vigilancia);
        if (codigo == kComandoSinRespuesta) {
            QString host, puerto;
            ServidorDeRuta(ruta, host, puerto);
            error = QStringLiteral("El servidor de la base de datos %1 (puerto %2) ha dejado de responder mientras gbak "
                                   "trabajaba: gbak se ha detenido.")
                        .arg(host, puerto);
            AnotarRegistroErrores(error + QStringLiteral(" (") + ruta + QStringLiteral(")"));
            return false;
        }
        return codigo == 0;
    } catch (...) {
        return false;
    }
}

namespace {
void backup_Grabar(QSqlDatabase db, const QString& fichero, const QDateTime& inicio, const QString& computador)
{
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update configqx set fbackup = ?, hbackup = ?, ubackup = ?"), {fichero, inicio, computador});
    t.confirmar();
}
}  // namespace

void GrabarRegistroBackup(const QString& fichero, const QDateTime& inicio, const QString& computador)
{
    backup_Grabar(ConexionPrincipal(), fichero, inicio, computador);
}

QDateTime FechaCopiaGbak(const QString& copia)
{
    QFile f(copia);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The header is the tool's first record: its kind (0), then attributes
    // of one byte for the kind, one for the length and the value, up to a 0.
    // The date (attribute 1) is the text of C's ctime, in the local time of
    // the computer that made the copy.
    const QByteArray cabecera = f.read(1024);
    if (!cabecera.isEmpty() && cabecera.at(0) == 0) {
        for (qsizetype i = 1; i + 1 < cabecera.size();) {
            const int atributo = static_cast<unsigned char>(cabecera.at(i));
            const int largo = static_cast<unsigned char>(cabecera.at(i + 1));
            if (atributo == 0 || i + 2 + largo > cabecera.size())
                break;
            if (atributo == 1) {
                const QString texto = QString::fromLatin1(cabecera.mid(i + 2, largo)).simplified();
                const QDateTime fecha = QLocale::c().toDateTime(texto, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
                if (fecha.isValid())
                    return fecha;
                break;
            }
            i += 2 + largo;
        }
    }
    return QFileInfo(copia).lastModified();
}

void AnotarCopiaRestaurada(QSqlDatabase db, const QString& copia, const QString& computador)
{
    // A backup of any schema version: only where the record has its columns.
    if (!ExisteTabla(db, QStringLiteral("configqx")) || !ExisteCampo(db, QStringLiteral("configqx"), QStringLiteral("ubackup")))
        return;
    const QDateTime fecha = FechaCopiaGbak(copia);
    if (!fecha.isValid())
        return;
    backup_Grabar(db, QFileInfo(copia).absoluteFilePath(), fecha, computador);
}

TFormBackup::TFormBackup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Copia de seguridad de los datos"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* ayuda1 = new QLabel(QStringLiteral("Este proceso hace una copia de respaldo de la estructura y datos del sistema.\r\n"
                                             "Es recomendable ejecutarlo cuando no haya usuarios conectados."));
    ayuda1->setObjectName(QStringLiteral("Label2"));
    v->addWidget(ayuda1);
    auto* fila = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Fichero"));
    Label1->setObjectName(QStringLiteral("Label1"));
    fichero = new QLineEdit;
    fichero->setObjectName(QStringLiteral("fichero"));
    fichero->setReadOnly(true);
    BFichero = new QPushButton(QStringLiteral("..."));
    BFichero->setObjectName(QStringLiteral("BFichero"));
    fila->addWidget(Label1);
    fila->addWidget(fichero, 1);
    fila->addWidget(BFichero);
    v->addLayout(fila);
    auto* grupo = new QGroupBox(QStringLiteral("Último fichero de seguridad:"));
    auto* g = new QVBoxLayout(grupo);
    Label_ultimo_f = new QLabel;
    Label_ultimo_f->setObjectName(QStringLiteral("Label_ultimo_f"));
    Label_ultimo_h = new QLabel;
    Label_ultimo_h->setObjectName(QStringLiteral("Label_ultimo_h"));
    Label_ultimo_u = new QLabel;
    Label_ultimo_u->setObjectName(QStringLiteral("Label_ultimo_u"));
    g->addWidget(Label_ultimo_f);
    g->addWidget(Label_ultimo_h);
    g->addWidget(Label_ultimo_u);
    v->addWidget(grupo);
    Memo = new QPlainTextEdit;
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    v->addWidget(Memo, 1);
    auto* ayuda2 = new QLabel(QStringLiteral("Existen herramientas mas avanzadas que permiten programar los backups y\r\n"
                                             "realizarlos en caliente, incluso habiendo usuarios conectados."));
    ayuda2->setObjectName(QStringLiteral("Label3"));
    v->addWidget(ayuda2);
    auto* pie = new QHBoxLayout;
    BIniciarBackup = new QPushButton(QStringLiteral("Iniciar copia"));
    BIniciarBackup->setObjectName(QStringLiteral("BIniciarBackup"));
    BIniciarBackup->setIcon(ImagenLibreria(QStringLiteral("bexecute")));
    BSalir = new QPushButton(QStringLiteral("Salir"));
    BSalir->setObjectName(QStringLiteral("BSalir"));
    BSalir->setIcon(ImagenLibreria(QStringLiteral("bexit")));
    pie->addStretch(1);
    pie->addWidget(BIniciarBackup);
    pie->addWidget(BSalir);
    v->addLayout(pie);
    connect(BFichero, &QPushButton::clicked, this, &TFormBackup::BFicheroClick);
    connect(BIniciarBackup, &QPushButton::clicked, this, &TFormBackup::BIniciarBackupClick);
    connect(BSalir, &QPushButton::clicked, this, &QDialog::close);

    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));
    Memo->clear();
    MostrarUltimo();
    NombreBackupDefecto();
}

void TFormBackup::MostrarUltimo()
{
    const TAjustesConfig& c = Configuracion();
    Label_ultimo_f->setText(QStringLiteral("Fichero:") + QLatin1Char(' ') + c.label_f_ultbackup);
    Label_ultimo_f->setToolTip(Label_ultimo_f->text());
    Label_ultimo_h->setText(QStringLiteral("Realizada:") + QLatin1Char(' ') + c.label_h_ultbackup);
    Label_ultimo_u->setText(QStringLiteral("Ubicación:") + QLatin1Char(' ') + c.label_u_ultbackup);
}

void TFormBackup::NombreBackupDefecto()
{
    const QString ultimo = Configuracion().label_f_ultbackup;
    QString carpeta = !ultimo.isEmpty() ? backup_Carpeta(ultimo) : backup_CarpetaPorDefecto();
    if (carpeta.isEmpty())
        carpeta = QDir::homePath();
    fichero->setText(QDir(carpeta).filePath(NombreBackupPorDefecto(QDateTime::currentDateTime())));
}

void TFormBackup::BFicheroClick()
{
    const QString actual = fichero->text();
    const QString carpeta = !actual.isEmpty() && QFileInfo(backup_Carpeta(actual)).isDir() ? backup_Carpeta(actual) : backup_CarpetaPorDefecto();
    QString elegido;
    DialogoGuardarFichero(this, QStringLiteral("Fichero de backup"), carpeta, elegido, QFileInfo(actual).fileName(),
                          {{QStringLiteral("Firebird backup"), QStringLiteral("*.fbk")}});
    if (elegido.isEmpty())
        return;
    if (QFileInfo(elegido).suffix().compare(QLatin1String("fbk"), Qt::CaseInsensitive) != 0)
        elegido += QStringLiteral(".fbk");
    fichero->setText(elegido);
}

bool TFormBackup::RealizarBackup(const QString& destino)
{
    QStringList lineas;
    QString error;
    // The tool's lines show while it works: the command routine fills the
    // list as they come and this timer, on the same loop, copies them over.
    QTimer vista;
    int mostradas = 0;
    connect(&vista, &QTimer::timeout, this, [this, &lineas, &mostradas] {
        if (lineas.size() <= mostradas)
            return;
        // The first lines replace the start line; later ones are added.
        if (mostradas == 0)
            Memo->setPlainText(lineas.join(QLatin1Char('\n')));
        else
            Memo->appendPlainText(lineas.mid(mostradas).join(QLatin1Char('\n')));
        mostradas = int(lineas.size());
    });
    vista.start(200);
    const bool ok = EjecutarGbak({QStringLiteral("-b"), QStringLiteral("-v"), OrigenBackup(), destino}, lineas, error, OrigenBackup());
    vista.stop();
    if (!error.isEmpty()) {
        // What gbak wrote before it was stopped stays in view.
        if (!lineas.isEmpty())
            Memo->setPlainText(lineas.join(QLatin1Char('\n')));
        MostrarMensaje(error, 3, 0);
        return false;
    }
    Memo->setPlainText(lineas.join(QLatin1Char('\n')));
    return ok;
}

void TFormBackup::BIniciarBackupClick()
{
    const QString destino = fichero->text().trimmed();
    if (destino.isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún %1").arg(Label1->text()), 1, 0);
        return;
    }
    if (QFileInfo::exists(destino)
        && MostrarMensaje(QStringLiteral("El fichero ya existe.\r\r¿Desea sobrescribirlo?"), 2, 3) != 6)
        return;
    // gbak refuses to write over a file: the user agreed to replace it.
    if (QFileInfo::exists(destino))
        QFile::remove(destino);
    Memo->clear();
    Memo->appendPlainText(QStringLiteral("*** ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ")
                          + QStringLiteral("Iniciando copia de seguridad") + QStringLiteral(" ... ***"));
    BIniciarBackup->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QDateTime inicio = QDateTime::currentDateTime();
    bool ok = false;
    try {
        ok = RealizarBackup(destino);
    } catch (...) {
        ok = false;
    }
    if (ok) {
        const double dias = inicio.msecsTo(QDateTime::currentDateTime()) / 86400000.0;
        Memo->appendPlainText(QStringLiteral("*** ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ")
                              + QStringLiteral("Copia de seguridad completada.") + QStringLiteral(" (") + formato_hhmmss(dias)
                              + QStringLiteral(") ***"));
        QString fallo;
        try {
            GrabarRegistroBackup(destino, inicio, equipo);
            TAjustesConfig& c = Configuracion();
            c.label_f_ultbackup = destino;
            c.label_h_ultbackup = inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            c.label_u_ultbackup = equipo;
            MostrarUltimo();
            // The reminder looks at the record again: a good copy of today
            // keeps it quiet.
            if (FormMain) {
                try {
                    FormMain->ComprobarBackup();
                } catch (const std::exception& e) {
                    AlertaProgramacion(QStringLiteral("Error en ComprobarBackup:\r") + QString::fromUtf8(e.what()));
                }
            }
        } catch (const std::exception& e) {
            fallo = QString::fromUtf8(e.what());
        }
        QApplication::restoreOverrideCursor();
        BIniciarBackup->setEnabled(true);
        if (!fallo.isEmpty())
            MostrarMensaje(QStringLiteral("Se ha producido un error:\r%1").arg(fallo), 3, 0);
        else
            MostrarMensaje(QStringLiteral("Copia de seguridad completada."), 0, 0);
        return;
    }
    BIniciarBackup->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TFormBackup::reject()
{
    if (!BIniciarBackup->isEnabled())
        return;
    QDialog::reject();
}

void TFormBackup::closeEvent(QCloseEvent* e)
{
    if (!BIniciarBackup->isEnabled()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void AbrirCopiaSeguridad(QWidget* padre)
{
    TFormBackup f(padre);
    ServicioDialogos::actual().ejecutar(f);
}

namespace {
// The programs attached to the database of `db` other than `db` itself;
// throws ErrorBaseDatos.
void backup_ProgramasConectadosEn(QSqlDatabase db, QList<ProgramaConectado>& programas)
{
    programas.clear();
    // A program holds more than one attachment (its link watch asks on one
    // of its own): it is listed, and waited for, once.
    QSet<QString> vistos;
    // Each look in a reader's transaction of its own: the monitoring tables
    // show what they showed when the transaction began.
    QSqlQuery q = EjecutarLectura(db, QStringLiteral("select mon$remote_process, mon$remote_host, mon$remote_address,\n"
                                                     "mon$remote_protocol, coalesce(mon$remote_pid, mon$server_pid)\n"
                                                     "from mon$attachments\n"
                                                     "where mon$attachment_id <> current_connection\n"
                                                     "and coalesce(mon$system_flag, 0) = 0\n"
                                                     "order by mon$attachment_id"));
    while (Siguiente(q)) {
        ProgramaConectado p;
        // The process's path as its computer wrote it: its last part.
        p.programa = TextoBD(q.value(0)).trimmed().section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
        const bool local = TextoBD(q.value(3)).trimmed().isEmpty();
        if (p.programa.isEmpty() && local && !q.value(4).isNull()) {
            // An embedded attachment of this computer: the engine runs
            // inside the program, and the process says what it is.
            const QString proceso = QStringLiteral("/proc/%1/").arg(q.value(4).toLongLong());
            p.programa = QFileInfo(QFileInfo(proceso + QStringLiteral("exe")).symLinkTarget()).fileName();
            QFile nombre(proceso + QStringLiteral("comm"));
            if (p.programa.isEmpty() && nombre.open(QIODevice::ReadOnly))
                p.programa = QString::fromLocal8Bit(nombre.readAll()).trimmed();
        }
        if (p.programa.isEmpty())
            p.programa = QStringLiteral("(programa desconocido)");
        p.equipo = TextoBD(q.value(1)).trimmed();
        if (p.equipo.isEmpty())
            p.equipo = TextoBD(q.value(2)).trimmed().section(QLatin1Char('/'), 0, 0);
        if (local)
            p.equipo = QSysInfo::machineHostName() + QStringLiteral(" (este equipo)");
        else if (p.equipo.isEmpty())
            p.equipo = QStringLiteral("(equipo desconocido)");
        if (!q.value(4).isNull()) {
            const QString proceso = p.equipo + QLatin1Char('|') + q.value(4).toString() + QLatin1Char('|') + p.programa;
            if (vistos.contains(proceso))
                continue;
            vistos.insert(proceso);
        }
        programas << p;
    }
}
}  // namespace

bool ProgramasConectados(const QString& rutaDatos, QList<ProgramaConectado>& programas, QString& error)
{
    programas.clear();
    error.clear();
    try {
        ConConexionTemporal(rutaDatos, [&programas](QSqlDatabase& db) { backup_ProgramasConectadosEn(db, programas); });
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

QString TextoProgramasConectados(const QList<ProgramaConectado>& programas)
{
    QString t = QStringLiteral("Hay otros programas conectados a la base de datos.\r"
                               "Todos los usuarios deben cerrar todos los programas del sistema antes de restaurar.");
    if (!programas.isEmpty())
        t += QStringLiteral("\r");
    for (const ProgramaConectado& p : programas)
        t += QStringLiteral("\r%1 en %2").arg(p.programa, p.equipo);
    return t;
}

void LiberarReclamosRestaurados(QSqlDatabase db)
{
    // A backup of any schema version: only the columns it has.
    if (!ExisteTabla(db, QStringLiteral("br_queue")))
        return;
    const bool conRun = ExisteCampo(db, QStringLiteral("br_queue"), QStringLiteral("run"));
    const bool conHolder = ExisteCampo(db, QStringLiteral("br_queue"), QStringLiteral("holder"));
    Transaccion t(db);
    // A claim that names its program run stays: that run may be a desk
    // still running now, whose modem is sending the row, and only the watch
    // of the runs' beats (kept in br_runs, restored with the rest) tells
    // that it is gone, after the usual time. The attachment a claim names
    // means nothing in a restored file.
    if (conHolder && conRun)
        Ejecutar(db, QStringLiteral("update br_queue set holder = null where holder is not null and run is not null")).finish();
    // A claim of an older program names no run: nothing could ever tell it
    // is gone, so it is freed here.
    QString sql = QStringLiteral("update br_queue set busy = 'F', terminal = null");
    if (conHolder)
        sql += QStringLiteral(", holder = null");
    sql += QStringLiteral(" where (busy = 'T' or terminal is not null)");
    if (conRun)
        sql += QStringLiteral(" and run is null");
    Ejecutar(db, sql).finish();
    t.confirmar();
}

bool RestaurarBaseDatos(const QString& copia, const QString& rutaDatos, QStringList& lineas, QString& error, bool* conectados,
                        QStringList* guardadas)
{
    lineas.clear();
    error.clear();
    if (conectados)
        *conectados = false;
    if (guardadas)
        guardadas->clear();
    bool terminada = true;
    const QString pendiente = TerminarSustitucionPendiente(rutaDatos, terminada);
    if (!terminada) {
        error = pendiente;
        return false;
    }
    QString servidor, fichero;
    error = backup_NoRestaurable(copia, rutaDatos, servidor, fichero);
    if (!error.isEmpty())
        return false;
    // Nobody else may be connected, before the restore and again right
    // before the swap (somebody may have connected while gbak ran).
    const auto nadieMas = [&] {
        QList<ProgramaConectado> otros;
        QString e;
        if (!ProgramasConectados(rutaDatos, otros, e)) {
            error = backup_TextoNoSeAbre(rutaDatos, e);
            return false;
        }
        if (otros.isEmpty())
            return true;
        error = TextoProgramasConectados(otros);
        if (conectados)
            *conectados = true;
        return false;
    };
    if (!nadieMas())
        return false;
    // The new file is made where the database is, by whoever opens it: the
    // server through the same "host/port:", or the embedded engine.
    const QString nueva = fichero + QStringLiteral(".restaurando");
    QFile::remove(nueva);
    if (!EjecutarGbak({QStringLiteral("-c"), QStringLiteral("-v"), copia, servidor + nueva}, lineas, error, servidor + nueva)
        || !error.isEmpty()) {
        // A restore that did not finish swaps nothing.
        QFile::remove(nueva);
        if (error.isEmpty())
            error = QStringLiteral("La restauración no ha terminado correctamente: la base de datos no se ha modificado.");
        else if (QFileInfo(RutaGbak()).isFile())
            error += QStringLiteral("\r\rLa restauración no ha terminado: la base de datos no se ha modificado.");
        return false;
    }
    // The restored file's claims: those of older programs are freed, those
    // of program runs wait for the watch of their beats.
    try {
        ConConexionTemporal(servidor + nueva, [&copia](QSqlDatabase& db) {
            LiberarReclamosRestaurados(db);
            // The copy is the restored database's last backup, whatever
            // record it holds of the one before.
            try {
                AnotarCopiaRestaurada(db, copia, equipo.isEmpty() ? QSysInfo::machineHostName().toUpper() : equipo);
            } catch (const std::exception& e) {
                AnotarRegistroErrores(QStringLiteral("No se ha podido anotar la copia restaurada en la base de datos:\r")
                                      + QString::fromUtf8(e.what()));
            }
        });
    } catch (const std::exception& e) {
        QFile::remove(nueva);
        error = QStringLiteral("No se han podido liberar los avisos reservados en la base de datos restaurada:\r")
                + QString::fromUtf8(e.what()) + QStringLiteral("\r\rLa base de datos no se ha modificado.");
        return false;
    }
    if (!nadieMas()) {
        QFile::remove(nueva);
        return false;
    }
    // Renamed with nobody attached: the next program to attach, through the
    // server or not, opens the new file. The replaced database becomes
    // "<name>.anterior"; one an earlier restore left there is kept as well,
    // under a name of its own: a restore never deletes a database.
    const backup_Nombres n(fichero);
    const QString& anterior = n.anterior;
    QString apartada;
    if (backup_Existe(anterior)) {
        apartada = backup_NombreApartada(anterior);
        if (!QFile::rename(anterior, apartada)) {
            QFile::remove(nueva);
            error = QStringLiteral("No se puede sustituir la base de datos:\r%1\r\r"
                                   "No se puede cambiar el nombre de la base de datos que guardó la restauración anterior:\r%2")
                        .arg(fichero, anterior);
            return false;
        }
    }
    // A failed swap puts every name back as it was, or says where the
    // earlier copy stayed.
    const auto noSustituida = [&] {
        QFile::remove(nueva);
        QFile::remove(n.nota);
        error = QStringLiteral("No se puede sustituir la base de datos:\r") + fichero;
        if (!apartada.isEmpty() && !QFile::rename(apartada, anterior))
            error += QStringLiteral("\r\rLa base de datos que guardó la restauración anterior está ahora en:\r") + apartada;
        return false;
    };
    {
        QSaveFile nota(n.nota);
        if (!nota.open(QIODevice::WriteOnly) || nota.write(backup_Identidad(nueva)) < 0 || !nota.flush() || !nota.commit())
            return noSustituida();
    }
    const backup_Prueba& prueba = backup_PruebaSustitucion();
    if (!prueba.enDosPasos && backup_Intercambiar(nueva, fichero)) {
        // The restored database is in place; the replaced one, under the
        // restore's name, takes its own.
        if (prueba.corte)
            prueba.corte();
        if (!QFile::rename(nueva, anterior)) {
            // The note stays: the next start of the tool names it.
            if (guardadas) {
                *guardadas << nueva;
                if (!apartada.isEmpty())
                    *guardadas << apartada;
            }
            return true;
        }
        QFile::remove(n.nota);
    } else if (!prueba.enDosPasos && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return noSustituida();
    } else {
        if (!QFile::rename(fichero, anterior))
            return noSustituida();
        if (prueba.corte)
            prueba.corte();
        if (!QFile::rename(nueva, fichero)) {
            if (!QFile::rename(anterior, fichero)) {
                // The note stays: the next start of the tool puts the
                // restored file in place.
                error = QStringLiteral("No se puede sustituir la base de datos:\r%1\r\rLa base de datos en uso está ahora en:\r%2")
                            .arg(fichero, anterior);
                return false;
            }
            return noSustituida();
        }
        QFile::remove(n.nota);
    }
    if (guardadas) {
        *guardadas << anterior;
        if (!apartada.isEmpty())
            *guardadas << apartada;
    }
    return true;
}

QString TerminarSustitucionPendiente(const QString& rutaDatos, bool& ok)
{
    ok = true;
    QString servidor, fichero;
    if (!FicheroDeEsteEquipo(rutaDatos, servidor, fichero))
        return {};
    const backup_Nombres n(fichero);
    if (!backup_Existe(n.nota))
        return {};
    QFile f(n.nota);
    const QByteArray restaurada = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    f.close();
    const QString aviso = QStringLiteral("Una restauración anterior de la base de datos\r%1\rse interrumpió mientras la sustituía.").arg(fichero);
    if (!restaurada.isEmpty() && backup_Identidad(fichero) == restaurada) {
        // Swapped: the replaced database is still under the restore's name.
        if (backup_Existe(n.nueva)) {
            QString apartada;
            if (!backup_GuardarComoAnterior(n, n.nueva, apartada)) {
                ok = false;
                return aviso + QStringLiteral("\r\rLa base de datos sustituida está en:\r") + n.nueva;
            }
            QFile::remove(n.nota);
            QString t = aviso + QStringLiteral(" La restauración se completó.\r\rLa base de datos sustituida se ha guardado como:\r")
                        + n.anterior;
            if (!apartada.isEmpty())
                t += QStringLiteral("\r\rLa base de datos que guardó la restauración anterior se conserva como:\r") + apartada;
            return t;
        }
        QFile::remove(n.nota);
        return {};
    }
    if (!restaurada.isEmpty() && backup_Identidad(n.nueva) == restaurada && !backup_Existe(fichero)) {
        // Cut between the two renames: the replaced database is already
        // "<name>.anterior"; the restored file takes the database's name.
        if (!QFile::rename(n.nueva, fichero)) {
            ok = false;
            return aviso + QStringLiteral("\r\rNo se puede poner en su lugar la base de datos restaurada:\r%1\r\r"
                                          "La base de datos sustituida está en:\r%2")
                               .arg(n.nueva, n.anterior);
        }
        QFile::remove(n.nota);
        return aviso + QStringLiteral(" La restauración se completó.\r\rLa base de datos sustituida se ha guardado como:\r") + n.anterior;
    }
    if (!backup_Existe(fichero) && backup_Existe(n.anterior)) {
        // Nothing restored to put in place: the database replaced goes back.
        if (!QFile::rename(n.anterior, fichero)) {
            ok = false;
            return aviso + QStringLiteral("\r\rLa base de datos está ahora en:\r") + n.anterior;
        }
        QFile::remove(n.nota);
        return aviso + QStringLiteral(" La base de datos no se ha modificado.");
    }
    // Cut before the swap: the database is as it was; the restored file is
    // the leftover of a restore that did not happen.
    QFile::remove(n.nota);
    return {};
}

void EstablecerPruebaSustitucion(bool enDosPasos, std::function<void()> corte)
{
    backup_PruebaSustitucion() = {enDosPasos, std::move(corte)};
}

QString TextoRestauracionCompletada(const QStringList& guardadas)
{
    QString t = QStringLiteral("Restauración completada.");
    if (!guardadas.isEmpty())
        t += QStringLiteral("\r\rLa base de datos sustituida se ha guardado como:\r") + guardadas.first();
    if (guardadas.size() > 1)
        t += QStringLiteral("\r\rLa base de datos que guardó la restauración anterior se conserva como:\r") + guardadas.at(1);
    return t;
}

namespace {
// Runs `trabajo` on a thread of its own while this thread's loop keeps
// turning, so a window on the screen paints and answers; what it throws is
// thrown here once the thread has ended. Without a window (the unattended
// tool, which may have no display) it runs here.
void backup_FueraDeVentana(bool conVentana, const std::function<void()>& trabajo)
{
    if (!conVentana) {
        trabajo();
        return;
    }
    std::exception_ptr fallo;
    QEventLoop bucle;
    std::unique_ptr<QThread> hilo(QThread::create([&trabajo, &fallo] {
        try {
            trabajo();
        } catch (...) {
            fallo = std::current_exception();
        }
    }));
    QObject::connect(hilo.get(), &QThread::finished, &bucle, &QEventLoop::quit, Qt::QueuedConnection);
    hilo->start();
    bucle.exec();
    hilo->wait();
    if (fallo)
        std::rethrow_exception(fallo);
}
}  // namespace

bool RestaurarConLaHerramienta(const QString& ruta, const QString& copia, bool silencioso,
                               const std::function<void(const QString&, int)>& informar)
{
    // On the screen before the first step: every step can take seconds on a
    // slow link, the restore itself minutes.
    std::unique_ptr<TFormRestauracion> ventana;
    if (!silencioso && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ventana = std::make_unique<TFormRestauracion>();
        ventana->show();
        ventana->raise();
        ventana->activateWindow();
    }
    const bool conVentana = ventana != nullptr;
    const auto estado = [&ventana](const QString& texto) {
        if (ventana)
            ventana->PonerEstado(texto);
    };
    // The window stays until the outcome has been told, then goes.
    const auto terminar = [&ventana](bool ok) {
        if (ventana) {
            ventana->PonerEstado(ok ? QStringLiteral("Restauración completada.")
                                    : QStringLiteral("La restauración no se ha completado."));
            ventana->Terminar();
        }
    };
    const auto decir = [&](const QString& texto, int tipo, bool ok) {
        terminar(ok);
        informar(texto, tipo);
        return ok;
    };
    {
        // A restore cut short finishes first: the database's path must name
        // the database before anything looks at it. A database that cannot
        // be replaced from here, or a server that cannot be reached, is told
        // before the question, with nothing waited for and nothing touched.
        estado(QStringLiteral("Comprobando la base de datos..."));
        bool terminada = true;
        QString pendiente, motivo;
        backup_FueraDeVentana(conVentana, [&] {
            pendiente = TerminarSustitucionPendiente(ruta, terminada);
            if (!terminada)
                return;
            QString servidor, fichero;
            motivo = backup_NoRestaurable(copia, ruta, servidor, fichero);
            if (!motivo.isEmpty())
                return;
            const QString inalcanzable = ServidorInalcanzable(ruta);
            if (!inalcanzable.isEmpty())
                motivo = inalcanzable + QStringLiteral("\r\rLa base de datos no se ha modificado.");
        });
        if (!pendiente.isEmpty()) {
            if (!terminada)
                return decir(pendiente, 3, false);
            informar(pendiente, 1);
        }
        if (!motivo.isEmpty())
            return decir(motivo, 3, false);
    }
    if (!silencioso
        && MostrarMensaje(QStringLiteral("Se va a sustituir la base de datos\r%1\rpor el contenido de la copia\r%2\r\r¿Desea continuar?")
                              .arg(ruta, copia),
                          2, 1)
               != 6) {
        terminar(false);
        return false;
    }
    QStringList lineas, guardadas;
    QString error;
    for (;;) {
        // The program that started the tool (KorMant) stays connected until
        // the operator closes it, as the steps shown there ask.
        estado(QStringLiteral("Comprobando los programas conectados..."));
        QList<ProgramaConectado> otros;
        bool abierta = false;
        QString noSeAbre;
        backup_FueraDeVentana(conVentana, [&] {
            abierta = ProgramasConectados(ruta, otros, error);
            if (!abierta)
                noSeAbre = backup_TextoNoSeAbre(ruta, error);
        });
        if (!abierta)
            return decir(noSeAbre, 3, false);
        if (!otros.isEmpty()) {
            if (silencioso) {
                informar(TextoProgramasConectados(otros), 3);
                return false;
            }
            estado(QStringLiteral("Esperando a que se cierren los programas conectados..."));
            TFormEsperaConexiones espera(ruta, ventana.get());
            if (ServicioDialogos::actual().ejecutar(espera) != QDialog::Accepted)
                return decir(QStringLiteral("Restauración cancelada: la base de datos no se ha modificado."), 1, false);
        }
        bool conectados = false;
        bool ok = false;
        estado(QStringLiteral("Restaurando la copia de seguridad..."));
        {
            backup_CursorEspera cursor;
            QPointer<TFormRestauracion> destino = ventana.get();
            backup_FueraDeVentana(conVentana, [&] {
                // What gbak writes reaches the window as it comes: this
                // thread's timer turns in the loop that waits for gbak.
                QTimer vista;
                qsizetype mostradas = 0;
                const auto pasar = [&] {
                    if (lineas.size() < mostradas)
                        mostradas = 0;
                    if (!conVentana || lineas.size() == mostradas)
                        return;
                    const QStringList nuevas = lineas.mid(mostradas);
                    mostradas = lineas.size();
                    QMetaObject::invokeMethod(
                        destino.data(), [destino, nuevas] {
                            if (destino)
                                destino->AnadirLineas(nuevas);
                        },
                        Qt::QueuedConnection);
                };
                QObject::connect(&vista, &QTimer::timeout, &vista, pasar);
                vista.start(200);
                ok = RestaurarBaseDatos(copia, ruta, lineas, error, &conectados, &guardadas);
                vista.stop();
                pasar();
            });
        }
        if (ok)
            break;
        // Somebody connected while it restored: wait for them again.
        if (conectados && !silencioso)
            continue;
        if (silencioso)
            for (const QString& l : lineas)
                std::fprintf(stderr, "%s\n", qPrintable(l));
        return decir(error, 3, false);
    }
    return decir(TextoRestauracionCompletada(guardadas), 0, true);
}

TFormRestauracion::TFormRestauracion(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormRestauracion"));
    setWindowTitle(titulo_aplicacion.isEmpty() ? QStringLiteral("KorRestore") : titulo_aplicacion);
    auto* capa = new QVBoxLayout(this);
    LabelEstado = new QLabel(this);
    LabelEstado->setObjectName(QStringLiteral("LabelEstado"));
    LabelEstado->setWordWrap(true);
    capa->addWidget(LabelEstado);
    Progreso = new QProgressBar(this);
    Progreso->setObjectName(QStringLiteral("Progreso"));
    // How long gbak takes is not known beforehand: the bar only moves.
    Progreso->setRange(0, 0);
    capa->addWidget(Progreso);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    capa->addWidget(Memo, 1);
    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));
    resize(620, 400);
}

void TFormRestauracion::PonerEstado(const QString& texto) { LabelEstado->setText(texto); }

void TFormRestauracion::AnadirLineas(const QStringList& lineas)
{
    if (!lineas.isEmpty())
        Memo->appendPlainText(lineas.join(QLatin1Char('\n')));
}

void TFormRestauracion::Terminar()
{
    trabajando_ = false;
    Progreso->setRange(0, 1);
    Progreso->setValue(1);
}

void TFormRestauracion::reject()
{
    if (!trabajando_)
        QDialog::reject();
}

void TFormRestauracion::closeEvent(QCloseEvent* e)
{
    if (trabajando_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

TFormEsperaConexiones::TFormEsperaConexiones(const QString& rutaDatos, QWidget* parent) : QDialog(parent), ruta_(rutaDatos)
{
    setObjectName(QStringLiteral("FormEsperaConexiones"));
    setWindowTitle(titulo_aplicacion.isEmpty() ? QStringLiteral("KorRestore") : titulo_aplicacion);
    auto* capa = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("La base de datos no se puede sustituir mientras haya programas conectados a ella.\n"
                                       "Cierre estos programas; la restauración empezará en cuanto se hayan cerrado todos."),
                        this);
    Label1->setWordWrap(true);
    capa->addWidget(Label1);
    Lista = new QTreeWidget(this);
    Lista->setObjectName(QStringLiteral("Lista"));
    Lista->setHeaderLabels({QStringLiteral("Programa"), QStringLiteral("Equipo")});
    Lista->setRootIsDecorated(false);
    Lista->setSelectionMode(QAbstractItemView::NoSelection);
    Lista->setFocusPolicy(Qt::NoFocus);
    Lista->setColumnWidth(0, 200);
    capa->addWidget(Lista, 1);
    LabelEstado = new QLabel(QStringLiteral("Comprobando los programas conectados..."), this);
    LabelEstado->setWordWrap(true);
    capa->addWidget(LabelEstado);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->setAutoDefault(false);
    botones->addWidget(BCancelar);
    capa->addLayout(botones);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(580, 340);
    // The looks run on a thread of their own, on one attachment of its own
    // for the window's life: a slow link delays the answers, never the
    // window, which shows the last one.
    sondeo_ = std::make_shared<Sondeo>();
    sondeo_->ruta = ruta_;
    sondeo_->conexion = QStringLiteral("espera-conexiones-") + QUuid::createUuid().toString(QUuid::Id128);
    hilo_.reset(QThread::create([s = sondeo_, ventana = this] { Sondear(s, ventana); }));
    hilo_->start();
}

TFormEsperaConexiones::~TFormEsperaConexiones() { Parar(false); }

void TFormEsperaConexiones::EstablecerIntervalo(int ms)
{
    std::lock_guard<std::mutex> l(sondeo_->mutex);
    sondeo_->intervaloMs = ms;
}

void TFormEsperaConexiones::Sondear(const std::shared_ptr<Sondeo>& s, TFormEsperaConexiones* ventana)
{
    bool abierta = false;
    for (;;) {
        bool ok = false;
        QList<ProgramaConectado> otros;
        QString error;
        if (!abierta)
            abierta = AbrirConexionFB(s->conexion, s->ruta, error);
        if (abierta) {
            try {
                backup_ProgramasConectadosEn(QSqlDatabase::database(s->conexion, false), otros);
                ok = true;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        // Nobody else left: this attachment goes before that is said, so
        // that the restore that follows finds nobody. After a failure (a
        // moment's lock of a program closing, a link that came back) the
        // next look attaches anew.
        if (!ok || otros.isEmpty()) {
            if (QSqlDatabase::contains(s->conexion))
                QuitarConexion(s->conexion);
            abierta = false;
        }
        std::unique_lock<std::mutex> l(s->mutex);
        // Once told to stop, the window may be gone: nothing more is posted.
        if (s->parar)
            break;
        QMetaObject::invokeMethod(
            ventana, [ventana, ok, otros, error] { ventana->Mostrar(ok, otros, error); }, Qt::QueuedConnection);
        if (ok && otros.isEmpty())
            break;
        s->cv.wait_for(l, std::chrono::milliseconds(s->intervaloMs), [&s] { return s->parar; });
        if (s->parar)
            break;
    }
    if (QSqlDatabase::contains(s->conexion))
        QuitarConexion(s->conexion);
}

void TFormEsperaConexiones::Parar(bool conBucle)
{
    if (!hilo_)
        return;
    {
        std::lock_guard<std::mutex> l(sondeo_->mutex);
        sondeo_->parar = true;
    }
    sondeo_->cv.notify_all();
    // A look under way ends first (a slow link: a few round trips); the
    // window paints meanwhile.
    if (conBucle) {
        QEventLoop bucle;
        connect(hilo_.get(), &QThread::finished, &bucle, &QEventLoop::quit, Qt::QueuedConnection);
        if (!hilo_->isFinished())
            bucle.exec();
    }
    hilo_->wait();
    hilo_.reset();
}

void TFormEsperaConexiones::done(int r)
{
    // A second close while the thread ends: the first one decides.
    if (parando_)
        return;
    parando_ = true;
    Parar(true);
    parando_ = false;
    QDialog::done(r);
}

void TFormEsperaConexiones::Mostrar(bool ok, const QList<ProgramaConectado>& otros, QString error)
{
    if (parando_ || !hilo_)
        return;
    ++respuestas_;
    if (!ok) {
        // Perhaps a moment's lock of a program closing: it looks again.
        LabelEstado->setText(QStringLiteral("No se puede abrir la base de datos:\n") + error.replace(QLatin1Char('\r'), QLatin1Char('\n')));
        return;
    }
    Lista->clear();
    if (otros.isEmpty()) {
        LabelEstado->setText(QStringLiteral("Todos los programas se han cerrado."));
        accept();
        return;
    }
    for (const ProgramaConectado& p : otros)
        Lista->addTopLevelItem(new QTreeWidgetItem({p.programa, p.equipo}));
    LabelEstado->setText(otros.size() == 1 ? QStringLiteral("Esperando a que se cierre 1 programa...")
                                           : QStringLiteral("Esperando a que se cierren %1 programas...").arg(otros.size()));
}
