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
// A watcher thread of each program looks at the program's own threads about
// once a second:
//  - a thread waiting on a mutex of the lock folder whose holder thread no
//    longer exists gets the mutex released on the dead holder's behalf. The
//    engine's lock table is made to finish or undo the step a holder that
//    died left half done (the same path it takes with robust mutexes).
//    Programs that do it at the same moment are serialised by a record lock
//    on the mutex's bytes, and each one checks the holder again under it;
//  - a thread that waits on a living holder (a program stopped, or hung) for
//    longer than the time allowed is reported once per holder, in Spanish:
//    which database, which program holds it and what to do. It goes on by
//    itself once the holder lets go or ends.
// Every process that shares the lock folder must run on this computer, as
// the engine itself assumes when it checks whether a process still exists.
#include <QList>
#include <QString>

#include <functional>

// A thread of a process waiting on one of the engine's shared locks.
struct EsperaMotor {
    qint64 hilo = 0;             // the waiting thread
    QString fichero;             // the lock file
    qint64 desplazamiento = -1;  // place of the mutex in the file; -1: a lock on the whole file
    qint64 titular = 0;          // thread holding the mutex (for a file lock, the holding process)
    bool titularVivo = false;
};

// What the threads of process `pid` wait on in the lock folder `carpeta` at
// this moment (the watcher's own look, also used by tests on other processes).
QList<EsperaMotor> EsperasMotor(qint64 pid, const QString& carpeta);

// The database a lock file of process `pid` belongs to (the engine names the
// files after the database file's device and inode), among the files that
// process has open; empty when none matches.
QString BaseDatosDeFicheroBloqueo(qint64 pid, const QString& fichero);

struct AvisoMotor {
    bool liberado = false;   // a dead holder's lock was released (else: a long wait)
    QString baseDatos;       // empty when unknown
    qint64 titular = 0;      // the holder: a thread when released, a process when waiting
    QString texto;           // for the user, in Spanish
};

// Starts the watcher on the lock folder in FIREBIRD_LOCK (the engine's own
// default when unset); harmless when called again.
void VigilarBloqueosMotor();
// Who hears of a release or a long wait; called on the watcher's thread.
// Without one, the texts go to the standard error.
void EstablecerAvisoBloqueosMotor(std::function<void(const AvisoMotor&)> aviso);
// How long a thread may wait on a living holder before it is reported
// (15 seconds unless set).
void EstablecerPlazoAvisoMotor(int milisegundos);
