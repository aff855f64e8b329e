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
std::string ParametrosConEsperaAcotada(const unsigned char* tpb, int largo);
