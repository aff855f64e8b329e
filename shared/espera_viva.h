#pragma once
// A wait of the window thread for work of another thread that keeps its
// event loop turning: windows already on the screen (a start's splash) go on
// painting and the window system gets its answers, however long the other
// thread takes (a slow link to the database). The user's input waits until
// the wait is over: nothing the operator does runs in the middle of it.
//
// What runs in those slices is what the loop would run at that moment:
// timers, queued calls, socket notifiers. Whoever waits so makes sure none
// of them touches what the other thread holds (a connection handed over is
// marked with MarcarConexionEnTraspaso, conexion.h).
#include <condition_variable>
#include <functional>
#include <mutex>

// Waits until `hecho` holds, checked with `l` locked whenever `cv` is
// notified (and at every slice). On the window thread the loop turns in
// slices of about kTrozoEsperaVivaMs meanwhile; on any other thread it is a
// plain wait on `cv`.
inline constexpr int kTrozoEsperaVivaMs = 50;
void EsperarConBucleVivo(std::unique_lock<std::mutex>& l, std::condition_variable& cv, const std::function<bool()>& hecho);
// Whether the calling thread is the window thread of a running application.
bool EnHiloVentanas();
