#pragma once
// Backup of the installation's database with the Firebird backup tool, run as
// a console program whose output is shown while it works. A good backup is
// recorded in configqx (file, start time, computer) for the reminder of the
// main window.
//
// The tool gets the account from ISC_USER and ISC_PASSWORD in its
// environment, never on its command line (which every user of the computer
// can read), and inherits the program's FIREBIRD and FIREBIRD_LOCK, so that
// an embedded backup shares the lock folder of the running programs. No copy
// of the tool is ever made: a missing tool is reported and nothing runs.
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTreeWidget;

// The installation's gbak: the Firebird folder's bin/gbak, else the system's.
QString RutaGbak();
// Tests use another tool; an empty path goes back to the installation's.
void EstablecerRutaGbak(const QString& ruta);
// The database the backup reads: the path in use (a file for the embedded
// engine, "host[/port]:path" for a server, or the alias KORMANT).
QString OrigenBackup();
// Runs gbak (-b -v origen fichero); its output lines replace `lineas`.
// `error` gets the missing-tool message when the tool is not there. True
// exactly when the tool ended with code 0. When `baseDatos` names a server,
// gbak is watched as the program's own calls are: while it writes nothing
// the server is asked whether it answers, and when it does not gbak (with
// whatever it started) is ended and `error` says the server stopped
// answering. A long step of a backup or restore on a server that answers is
// never cut.
bool EjecutarGbak(const QStringList& argumentos, QStringList& lineas, QString& error, const QString& baseDatos = {});
// How long gbak may write nothing before its server is asked (tests shorten it).
void EstablecerSilencioGbak(int ms);
// Records a good backup in configqx (bound values). Throws ErrorBaseDatos.
void GrabarRegistroBackup(const QString& fichero, const QDateTime& inicio, const QString& computador);
// When gbak began the backup in file `copia`, as gbak wrote it in the file's
// header; the file's last write when the header does not say. Invalid when
// the file cannot be read.
QDateTime FechaCopiaGbak(const QString& copia);
// A database just restored from `copia` says that backup was its last one:
// its record was written after the copy was made, so the copy holds the
// backup before it, or none. Throws ErrorBaseDatos.
void AnotarCopiaRestaurada(QSqlDatabase db, const QString& copia, const QString& computador);
// "KORMANT_backup_yyyy-mm-dd_HH.nn.fbk"
QString NombreBackupPorDefecto(const QDateTime& ahora);

class TFormBackup : public QDialog {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget* parent = nullptr);

    QLineEdit* fichero = nullptr;
    QPushButton *BFichero = nullptr, *BIniciarBackup = nullptr, *BSalir = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QLabel *Label_ultimo_f = nullptr, *Label_ultimo_h = nullptr, *Label_ultimo_u = nullptr, *Label1 = nullptr;

    void NombreBackupDefecto();
    void BFicheroClick();
    void BIniciarBackupClick();
    bool RealizarBackup(const QString& destino);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void MostrarUltimo();
};

// Opens the backup window modally (menu, configuration, reminder).
void AbrirCopiaSeguridad(QWidget* padre);

// Restore of a backup over the installation's database, as the restore tool
// does it: the backup is restored with gbak -c into a new file beside the
// database, and that file takes the database's place only when gbak ended
// well and no other program is connected (checked before the restore and
// again right before the swap). The replaced database is kept beside it as
// "<name>.anterior"; a "<name>.anterior" an earlier restore left is kept too,
// renamed "<name>.anterior-yyyymmdd-hhmmss" (when it was last written; "-2"...
// while that name is taken). No database file is ever deleted. Only a database of this computer can be replaced: a
// file path, restored by the embedded engine, or "host:path" /
// "host/port:path" naming this computer, restored through its server (which
// creates the new file as its own user); either way this program renames the
// files, so it needs the right to write in the database's folder.
// `lineas` receives the tool's output, `error` why nothing was replaced.
// `conectados`, when given, tells whether it was refused because another
// program was connected; `guardadas`, after a restore, where the databases
// set aside went: the replaced one, then the earlier one when there was one.
// The queue claims of a database just restored: a claim that names its
// program run stays (that run may still be sending the row; the watch of
// the runs' beats frees it once the run is known gone), one of an older
// program that names none is freed. Throws ErrorBaseDatos.
void LiberarReclamosRestaurados(QSqlDatabase db);
bool RestaurarBaseDatos(const QString& copia, const QString& rutaDatos, QStringList& lineas, QString& error,
                        bool* conectados = nullptr, QStringList* guardadas = nullptr);
// A restore cut short while it swapped the files (the tool killed, the
// computer off): finishes what it left, from the note it keeps beside the
// database until the swap is whole. Empty when there was nothing to do;
// otherwise what it did, for the operator. `ok` is false when it could not
// (then the text says where the databases are).
QString TerminarSustitucionPendiente(const QString& rutaDatos, bool& ok);
// For tests: the swap made in two renames, as where the file system cannot
// exchange two names in one step; `corte`, when set, runs between the
// swap's two steps (a test throws from it to leave the swap half done).
void EstablecerPruebaSustitucion(bool enDosPasos, std::function<void()> corte);
// What the tool says after a restore: done, and where the databases set
// aside went (`guardadas` as RestaurarBaseDatos gives them).
QString TextoRestauracionCompletada(const QStringList& guardadas);

// A program attached to a database: its name and the computer it runs on,
// as the engine's monitoring tables tell them.
struct ProgramaConectado {
    QString programa;
    QString equipo;
    bool operator==(const ProgramaConectado&) const = default;
};
// The programs attached to the database other than the caller's own
// attachment; false, with `error`, when the database cannot be opened.
bool ProgramasConectados(const QString& rutaDatos, QList<ProgramaConectado>& programas, QString& error);
// The text of the refusal while programs are connected, naming them.
QString TextoProgramasConectados(const QList<ProgramaConectado>& programas);

// The restore tool's work once it knows the database and the backup: asks
// (unless silent), waits in TFormEsperaConexiones while other programs are
// connected (silent, it refuses naming them), then restores; when somebody
// connects while gbak runs it waits again. Every outcome goes to `informar`
// (text, icon as MostrarMensaje's). True when the database was replaced.
// With windows, TFormRestauracion is on the screen from the first step to the
// outcome, and every step that touches the database or its files runs on a
// thread of its own, so the window keeps painting whatever the restore takes.
bool RestaurarConLaHerramienta(const QString& ruta, const QString& copia, bool silencioso,
                               const std::function<void(const QString&, int)>& informar);

// The restore tool's progress window: what it is doing and what gbak writes,
// as it comes. It cannot be closed while the restore works: a database half
// swapped is worse than a wait.
class TFormRestauracion : public QDialog {
    Q_OBJECT
public:
    explicit TFormRestauracion(QWidget* parent = nullptr);

    QLabel* LabelEstado = nullptr;
    QProgressBar* Progreso = nullptr;
    QPlainTextEdit* Memo = nullptr;
    void PonerEstado(const QString& texto);
    void AnadirLineas(const QStringList& lineas);
    // The work is over: the window may close.
    void Terminar();
    bool Trabajando() const { return trabajando_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool trabajando_ = true;
};

// Waits for the other programs attached to a database to close before a
// restore: lists them (program and computer), looks again every second on a
// thread and an attachment of its own (the window shows the last answer and
// never waits for one), and accepts itself once none is left, that
// attachment already gone; "Cancelar" rejects, and then nothing has been
// touched. Closing ends the look under way first, the window painting.
class TFormEsperaConexiones : public QDialog {
    Q_OBJECT
public:
    explicit TFormEsperaConexiones(const QString& rutaDatos, QWidget* parent = nullptr);
    ~TFormEsperaConexiones() override;

    QLabel *Label1 = nullptr, *LabelEstado = nullptr;
    QTreeWidget* Lista = nullptr;
    QPushButton* BCancelar = nullptr;
    // Milliseconds between two looks (tests look more often).
    void EstablecerIntervalo(int ms);
    // How many answers of the thread the window has shown.
    int Respuestas() const { return respuestas_; }

protected:
    void done(int r) override;

private:
    // What the window and its thread share (under `mutex`).
    struct Sondeo {
        std::mutex mutex;
        std::condition_variable cv;
        bool parar = false;
        int intervaloMs = 1000;
        QString ruta;
        QString conexion;
    };
    // The thread: looks until told to stop or nobody else is left.
    static void Sondear(const std::shared_ptr<Sondeo>& s, TFormEsperaConexiones* ventana);
    // An answer, on the window's thread: fills the list, and accepts when
    // nobody else is connected.
    void Mostrar(bool ok, const QList<ProgramaConectado>& otros, QString error);
    // Stops the thread and waits for it (`conBucle`: running the window's
    // events meanwhile).
    void Parar(bool conBucle);

    QString ruta_;
    std::shared_ptr<Sondeo> sondeo_;
    std::unique_ptr<QThread> hilo_;
    bool parando_ = false;
    int respuestas_ = 0;
};
