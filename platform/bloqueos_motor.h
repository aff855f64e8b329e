#pragma once
// The embedded engine coordinates the processes that open one database
// through files in its lock folder (FIREBIRD_LOCK). Each file holds
// process-shared mutexes, and Debian's engine makes them without the robust
// attribute: when a process dies while it holds one (a crash, a kill, any
// abrupt end), the mutex stays locked by a thread that no longer exists, and
// every later attachment, and every running program that needs that lock,
// waits for ever. The engine starts such a file over only when no living
// process has it open, which never happens while another program of the
// control room stays attached (or waits on it).
//
// A watcher thread of each program that has a database open with the
// embedded engine looks at the program's own threads about once a second:
//  - a thread waiting on a mutex of the lock folder whose holder thread no
//    longer exists gets the mutex released on the dead holder's behalf, as
//    the engine itself does with robust mutexes, and its step, when it was a
//    queue change, finished by the next holder. Programs that do it at the
//    same moment are serialised by a record lock on the mutex's bytes, and
//    each one checks the holder again under it. When the holder died in the
//    middle of another change, the table stays half changed: the next holder
//    may then run on it for ever holding the mutex, or wait on a lock nobody
//    will grant. No program can mend that; the engine builds the table anew
//    when the last process that has it open ends. Released, the table serves
//    the others again in nearly every case; left locked, it would stop every
//    program on the database until all of them end;
//  - any thread that waits on the database longer than the time allowed (on
//    a mutex of the lock folder, on one of the engine's lock-wait events, on
//    a file of the lock folder or the database file) is reported once per
//    episode, in Spanish: which database, what it waits on (a holder that
//    died, one that runs holding the table, one that is stopped), which
//    programs of this computer have the database open, and what to do:
//    close all of them, since the table is built anew when the last one ends.
// Every process that shares the lock folder must run on this computer, as
// the engine itself assumes when it checks whether a process still exists.
#include <QList>
#include <QString>

#include <functional>

// A thread of a process waiting on one of the engine's shared locks.
struct EsperaMotor {
    enum Clase {
        Mutex,     // a mutex of a lock file, whose holder is known
        Evento,    // one of the engine's lock-wait events, or a step inside one: no holder is known
        Fichero,   // a lock on a whole file (of the lock folder, or the database)
    };
    Clase clase = Mutex;
    qint64 hilo = 0;             // the waiting thread
    QString fichero;             // the lock file (or the database file)
    qint64 desplazamiento = -1;  // place of the mutex or event in the file; -1: a lock on the whole file
    qint64 titular = 0;          // thread holding the mutex; for a file lock, the holding process; 0: unknown
    bool titularVivo = false;
};

// What the threads of process `pid` wait on in the lock folder `carpeta`, or
// on a database file it holds a lock table for, at this moment (the
// watcher's own look, also used by tests on other processes).
QList<EsperaMotor> EsperasMotor(qint64 pid, const QString& carpeta);

// The database a lock file of process `pid` belongs to (the engine names the
// files after the database file's device and inode), among the files that
// process has open; empty when none matches.
QString BaseDatosDeFicheroBloqueo(qint64 pid, const QString& fichero);

// A process of this computer that has a database, or its files in the lock
// folder, open.
struct ProgramaBaseDatos {
    qint64 pid = 0;
    QString nombre;
};

// The processes of this computer that have the database `baseDatos`, or
// the files of the lock folder that belong to it (named after the lock file
// `fichero`), open or mapped; by process number. With no database known and
// a lock file not named after one, those with any file of its folder.
QList<ProgramaBaseDatos> ProgramasBaseDatos(const QString& baseDatos, const QString& fichero);

struct AvisoMotor {
    bool liberado = false;   // a dead holder's lock was released (else: a long wait)
    QString baseDatos;       // empty when unknown
    qint64 titular = 0;      // the holder: a thread when released, a process when waiting; 0: unknown
    QList<ProgramaBaseDatos> programas;   // those with the database open (a wait only)
    QString texto;           // for the user, in Spanish
};

// Sets the watcher on the lock folder in FIREBIRD_LOCK (the engine's own
// default when unset); harmless when called again. Its thread
// ("kor-bloqueos") runs only while the program has a database open with the
// embedded engine: a program whose attachments all go through a server has
// no thread that could wait on the folder, and spends nothing on it.
void VigilarBloqueosMotor();
// Around the opening of a connection on `baseDatos`: one of the embedded
// engine (a name without a server) has the watcher running while it opens,
// since the opening itself may be what waits on the lock folder.
void EmpiezaAperturaMotor(const QString& baseDatos);
void TerminaAperturaMotor(const QString& baseDatos);
// Starts the watcher's thread when the program now has a database open with
// the embedded engine, and ends it when it has none any more: called after
// a connection closes.
void RevisarVigilanciaMotor();
// Who hears of a release or a long wait; called on the watcher's thread.
// Without one, the texts go to the standard error.
void EstablecerAvisoBloqueosMotor(std::function<void(const AvisoMotor&)> aviso);
// How long a thread may wait on the database before it is reported
// (15 seconds unless set).
void EstablecerPlazoAvisoMotor(int milisegundos);
