#pragma once
// The watch over every call of this process to the Firebird client library.
//
// A server may stop answering without closing anything: its computer loses
// power, a switch or a VPN dies, its process freezes. The client library
// then waits for ever for the answer (its socket stays open), and so does
// the thread that called it: a window, a worker, a terminal. No statement
// time-out of the engine helps, and its connect time-out is not set by Qt's
// driver.
//
// So every entry point of the client library that Qt's driver and this code
// call goes through this unit (the programs export these names, which the
// driver's library then finds before the client library's own; see
// cmake/cliente_firebird.dyn). A call marks its thread busy; a watch thread
// that runs while the process has an attachment to a server looks at the
// busy threads about once a second. A call that has waited longer than the
// call deadline makes the watch ask the address and port its attachment's
// connection really reached a separate, bounded question (a new connection
// request, answered by any living server in one round trip): a server that
// answers is left alone, however long the statement takes, and is asked
// again a call deadline after each answer while the call still waits (so a
// server that dies half way through a long statement is cut as soon as
// under a short one); one that takes the request in silence gets every
// connection of this process to that address shut down, so each waiting
// call returns at once with a lost-link error and the program's own loss
// handling takes over, as after a server that closed its connections. A
// write whose answer never came is then not repeated (bd.h). A server that
// refuses connections (stopped, restarting) is not silent: its connections
// end by themselves.
//
// The question's patience follows the link: the watch measures the round
// trips of its answered questions and of the calls that waited and got
// their answer (not those a question showed to be the server's own work),
// and waits for an answer three times that long (never less than the
// configured patience, never more than 30 s); a question left unanswered
// while a call of the same attachments got its answer met a slow link,
// not a silent server. A link of several seconds' round trip is slow, not
// dead. Names are looked up on threads of their own, waited for at most a
// question's time (then the addresses the name had last count): a slow
// name service holds up no verdict, and no cut.
//
// Until something was measured, a slow link looks like a silent server.
// So a question's answer that comes after its patience is not thrown
// away: the watch listens for it up to the ceiling from its request, and
// an answer that comes is a round trip of the link, measured like an
// answered question's (a question left unanswered while it came met a
// slow link too), and a server marked as not answering is heard again
// (its attachments open again). It is taken two seconds after it came:
// a server back from a freeze answers every request that waited on it at
// once, and then only the youngest one's time is the link's. A link that
// turns slower than the patience costs one cut, not a server never heard
// again. And on a server nothing was heard from yet in this process (a
// program starting over the link: no call answered, no question), a
// question whose request the server's system took waits on for its answer
// before anything is cut (up to the ceiling, and so that its verdict still
// comes before the client library gives up on a first attachment by
// itself, 30 s after the dial), so that a first attachment over a slow
// link is not cut at all; a dial that is refused or never completes is
// decided as before.
//
// An attachment the watch aborted may live on in the server, which never
// heard its connection end (the last packets were lost on the silent link,
// or went to an address the server no longer has): with its transactions,
// their locks and the record versions they keep, until the server's own
// keepalive gives up, hours later. The server's number of each attachment
// is noted when it opens, and the next attachment of the process to the
// same database ends the aborted ones there (those of this process only).
//
// A server whose every address is silent is marked as not answering, and
// the watch asks it again, at the addresses its name has at that moment,
// until one answers; meanwhile a new attachment to it is refused at once
// (one to a server marked longer ago than the watch last looked waits for
// the watch's next verdict first). Inside a watched call the system's
// connect is bounded too (its stand-in here): an address whose packets are
// lost ends its dial within a question's time, and the client library goes
// on to the name's next address, so that a first attachment ends within
// two questions' time with a network error. A thread waits at most the
// call deadline plus the question's patience on a server that stopped
// answering; a first attachment to a server whose system takes the dial
// but which never answers (a frozen server process, nothing heard from it
// yet), about 28 s.
// A program at rest costs the watch one look at a few counters a second,
// and nothing at all without an attachment to a server; it listens for
// late answers only after a question went unanswered.
#include <QByteArray>
#include <QString>

// The deadlines, in milliseconds: how long a call may wait before the server
// is asked, and how long the question may wait at least (longer on a link
// measured slow, never more than 30 s). Defaults 3000 and 6000: on a quick
// link a window waits at most about 9 s on a server that stopped answering
// (about 28 s when nothing was heard from it before), and a server frozen
// up to 6 s is never cut.
void EstablecerPlazosGuardiaBD(int llamadaMs, int preguntaMs);
int PlazoLlamadaBD();
int PlazoPreguntaBD();

// The bounded question: whether the Firebird server named by `ruta`
// ("host:path", "host/port:path") answers a connection request within
// `plazoMs` (its name's lookup included) at any address its name has now
// (all asked at once). True for a
// path without a server (the embedded engine).
bool ServidorAtiende(const QString& ruta, int plazoMs);
// The same question, asked before a first attachment by a thread that may
// wait (never a window's), waited for as the watch waits for its own
// questions to that server: a server measured before within its measured
// patience; one this process has never heard from whose system took the
// request up to about 28 s, as long as a first attachment to it would
// wait; a refused port, a name that does not resolve or a dial that never
// completes within the configured patience, as ServidorAtiende decides
// them. An answer counts as hearing the server: its round trip is measured
// for the watch's later questions, and a server marked as not answering is
// heard again. `adjunto`, when not empty, is the name the programs attach
// to that database with, when it differs from `ruta` (a path that names no
// port where `ruta` names the configured one): the answer is noted for
// that server.
bool ServidorAtiendeSegunEnlace(const QString& ruta, const QString& adjunto = QString());
// Whether the watch found the server of `ruta` not answering and has not
// heard from it since; new attachments to it are refused meanwhile.
bool ServidorSinRespuesta(const QString& ruta);
// The bytes the question sends first (a relay that counts a client's own
// requests tells the watch's questions apart by them).
QByteArray PeticionPreguntaBD();
// How many attachments the watch has aborted in this process.
int AdjuntosAbortados();
// The client library's own function of that name (this unit's stand-ins
// hide it from a plain address-of).
void* FuncionClienteFirebird(const char* nombre);
