// A long read of a report on a thread and a connection of its own, while the
// window that asked for it keeps painting and answering its "Cancelar".
#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What the read is told as it goes: the steps done and how many there are; its
// false asks the read to stop.
using AvanceHilo = std::function<bool(int hechos, int total)>;

// A connection's settings, taken on the thread that owns the connection, for
// another thread to open a connection of its own to the same database. Qt's
// cloneDatabase by name, called on that other thread, holds a copy of the
// connection itself for a moment: should its owner remove it at that instant
// (a reconnection), the copy would be its last one, and the driver would end
// on a thread that does not own it.
class CopiaConexion {
public:
    CopiaConexion() = default;
    // From `db`, a connection of the calling thread; none when it is invalid.
    explicit CopiaConexion(const QSqlDatabase& db);
    // From the connection of that name, one of the calling thread's; none
    // while a handover has its driver on another thread.
    static CopiaConexion DeNombre(const QString& nombre);
    // Takes that connection's settings as DeNombre does; keeps the ones it
    // had while there are none to take.
    void renovar(const QString& nombre);
    bool valida() const { return !driver_.isEmpty(); }
    // A connection with these settings, added under `nombre` on the calling
    // thread and not opened yet; an invalid one when there are no settings.
    QSqlDatabase anadir(const QString& nombre) const;

private:
    QString driver_;
    QString base_;
    QString usuario_;
    QString clave_;
    QString servidor_;
    QString opciones_;
    int puerto_ = -1;
    QSql::NumericalPrecisionPolicy precision_ = QSql::LowPrecisionDouble;
};

// Runs `leer` on a thread of its own with a clone of `db`'s connection. Here,
// this thread's loop keeps turning: `mostrar` gets the latest step `leer`
// reported, a few times a second, and once `seguir` says no, the progress
// `leer` is given answers false from then on. What `leer` throws is thrown
// here once the thread has ended. When the connection cannot be cloned,
// `leer` runs here on `db` itself, letting the loop turn between its steps as
// before; a clone that does not open (a few tries) is an ErrorBaseDatos, never
// a read on this thread: a server too busy for a new attachment would hold
// the window on the old one just as long.
void LeerEnHilo(QSqlDatabase db, const std::function<void(QSqlDatabase, const AvanceHilo&)>& leer,
                const std::function<void(int hechos, int total)>& mostrar, const std::function<bool()>& seguir);

// Opens `c`, a connection of the calling thread, trying again while the first
// tries run past the link watch's deadline on a busy server (a few tries, and
// no more once `seguir` says no). False with the last error in `error`.
bool AbrirConexionLectura(QSqlDatabase& c, const std::function<bool()>& seguir, QString& error);

// A reader's thread whose owner is gone: it ends on its own once its
// statement does. Those ended are joined when another is let go, the rest when
// the program closes (before the connections' machinery goes). `terminado`
// becomes true once the thread has let its connection go. False when no Qt
// application runs on this thread: the caller then joins the thread itself.
bool SoltarHiloLectura(std::thread& hilo, std::shared_ptr<const std::atomic<bool>> terminado);
// How many let-go reader threads are still running.
int HilosLecturaSueltos();
// A connection name of this process's own for a reader thread's clone:
// `prefijo` and a number no other such name has had.
QString NombreConexionEnHilo(const QString& prefijo);

// Work asked of a thread of its own, one request at a time, so that a slow
// read never holds the window. Only the answer to the latest request is
// given; a request made while one is under way waits for it and replaces any
// other waiting.
class TPeticionesEnHilo : public QObject {
public:
    // What the thread runs: `seguir` says false once its answer is not
    // wanted any more. What it returns runs here, on this object's thread,
    // if its request is still the latest then.
    using Trabajo = std::function<std::function<void()>(const std::function<bool()>& seguir)>;
    // `alTerminar` runs on the thread as it ends (it lets its connection go).
    explicit TPeticionesEnHilo(std::function<void()> alTerminar = {}, QObject* parent = nullptr);
    // Never waits: the work under way ends on its thread and its answer goes
    // nowhere; the thread then ends on its own. The program waits for such
    // threads only when it closes.
    ~TPeticionesEnHilo() override;
    TPeticionesEnHilo(const TPeticionesEnHilo&) = delete;
    TPeticionesEnHilo& operator=(const TPeticionesEnHilo&) = delete;
    void pedir(Trabajo trabajo);
    // The answer under way or waiting is not wanted any more.
    void olvidar();
    // A request asked and not answered yet.
    bool pendiente() const { return pendiente_; }

private:
    struct Estado;
    void entregar(quint64 numero, const std::function<void()>& entrega);

    std::shared_ptr<Estado> e_;
    std::function<void()> alTerminar_;
    std::thread hilo_;
    bool pendiente_ = false;
    quint64 pedida_ = 0;
};

// Statements asked of the database on a thread and a connection of their own,
// so that a slow one (a search as the operator types) never holds the window.
// Only the answer to the latest request is given; a request made while one
// is under way waits for it and replaces any other waiting.
class TConsultaEnHilo : public QObject {
    Q_OBJECT
public:
    struct Sentencia {
        QString sql;
        QVariantList valores;
    };
    using Filas = QList<QVariantList>;
    // The thread opens a connection of its own with `db`'s settings the
    // first time a request comes: those taken at that request, on this
    // object's thread, or at construction while a handover has `db`
    // elsewhere.
    explicit TConsultaEnHilo(QSqlDatabase db, QObject* parent = nullptr);
    // Never waits: the statement under way ends on its thread and its answer
    // goes nowhere; the thread then closes its connection and ends on its
    // own. The program waits for such threads only when it closes.
    ~TConsultaEnHilo() override;
    using Respuesta = std::function<void(const Filas& filas, const QString& error)>;
    // Runs the statements in order until one gives rows; `respuesta` gets
    // those rows (or the error's text), here, on this object's thread.
    // A request that meets the thread's connection lost (the server
    // restarted, the link dropped) opens it again there and runs once more;
    // a connection that cannot be opened is the error, and the next request
    // tries it again. So the work must only read.
    void pedir(const QList<Sentencia>& sentencias, Respuesta respuesta);
    // Runs `trabajo` there on the thread's connection; what it throws is the
    // error `respuesta` gets.
    void pedir(std::function<Filas(QSqlDatabase)> trabajo, Respuesta respuesta);
    // While `respuesta` runs with an error: that failure as it was thrown
    // there (a lost connection or not), for AlertaProgramacion(texto,
    // fallo()) to tell the operator as a failure met here would be told.
    // None otherwise.
    std::exception_ptr fallo() const { return *fallo_; }
    // The answer under way or waiting is not wanted any more.
    void olvidar();
    // A request asked and not answered yet.
    bool pendiente() const { return hilo_->pendiente(); }
    // The threads of objects already gone that have not ended yet.
    static int HilosSueltos();

private:
    // The thread's connection, opened there at its first request and let go
    // there as it ends.
    struct Conexion {
        QString nombre;
        std::optional<QSqlDatabase> db;
        bool perdida = false;   // closed after its attachment was lost
    };
    QString origen_;
    CopiaConexion copia_;
    std::shared_ptr<Conexion> c_;
    // The failure of the answer being given; written on this object's thread only.
    std::shared_ptr<std::exception_ptr> fallo_;
    TPeticionesEnHilo* hilo_;
};
