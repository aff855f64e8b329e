// A long read of a report on a thread and a connection of its own, while the
// window that asked for it keeps painting and answering its "Cancelar".
#pragma once

#include <QSqlDatabase>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What the read is told as it goes: the steps done and how many there are; its
// false asks the read to stop.
using AvanceHilo = std::function<bool(int hechos, int total)>;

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
