#pragma once
// How long a transaction waits on a row another session holds.
//
// Firebird's default transaction waits for ever on a record another
// transaction changed and has not committed: an operator's save against a
// client another desk is editing froze the window for as long as that desk
// kept its transaction, and told nothing. Every transaction of this process
// starts through the client library's isc_start_transaction or
// isc_start_multiple, which the program stands in for (guardia_bd.h): both
// Qt's explicit transactions and the ones its driver opens around a single
// statement get their wait bounded there. A wait that runs out fails as an
// update conflict, which the program tells apart by its code
// (EsConflictoBloqueo, bd.h).
#include <string>

// Seconds a statement waits on another session's lock before it fails.
inline constexpr int kEsperaBloqueoS = 5;

// The parameter block a transaction starts with, given the one its caller
// passed: an empty block (the engine's default: write, snapshot, wait) is
// spelt out with the wait bounded to kEsperaBloqueoS; a block that waits
// without a bound gets that bound added. A block that says "no wait" or names
// a bound of its own (the capture writer's), or that cannot be read, is kept
// as it is.
//
// Within an InicioLectura's life on this thread, the first empty block asked
// for is answered with the reader's block (ParametrosLectura) instead.
std::string ParametrosConEsperaAcotada(const unsigned char* tpb, int largo);

// The block of a reader's transaction: read only and read committed, seeing
// each row's latest committed version (no wait on a row being changed). The
// engine keeps no snapshot for it, so a cursor left open in it (a list read
// as the operator scrolls) holds back neither the oldest snapshot nor the
// cleaning of old record versions, however long it stays open.
std::string ParametrosLectura();

// Marks the next transaction this thread starts with the engine's default
// block (Qt's driver starts one so around a statement run outside an
// explicit transaction, and around db.transaction()) as a reader's, for as
// long as this object lives. Only that one: a transaction started after it
// (a reconnection's own writes, a write of the caller) keeps the write
// block, and so does one whose caller passed a block of its own. Put it
// around the prepare and exec of a select whose query is kept open, and no
// further: a write statement run in a reader's transaction fails.
class InicioLectura {
public:
    InicioLectura();
    ~InicioLectura();
    InicioLectura(const InicioLectura&) = delete;
    InicioLectura& operator=(const InicioLectura&) = delete;
    // Whether the marked start has not come yet.
    static bool pendiente();
    // The statement the mark was for has run (joining a transaction already
    // open, it started none): no later start of this thread takes the mark.
    static void cumplida();

private:
    bool anterior_;
};
