#include "shared/espera_bloqueos.h"

#include <ibase.h>

namespace {

// Whether the next default start of this thread is a reader's.
thread_local bool esperaLecturaPendiente = false;

void esperaAnadirPlazo(std::string& b)
{
    b += char(isc_tpb_lock_timeout);
    b += char(4);
    for (int i = 0; i < 4; ++i)
        b += char((kEsperaBloqueoS >> (8 * i)) & 0xff);
}

}  // namespace

std::string ParametrosConEsperaAcotada(const unsigned char* tpb, int largo)
{
    if (!tpb || largo <= 0) {
        if (esperaLecturaPendiente) {
            esperaLecturaPendiente = false;
            return ParametrosLectura();
        }
        std::string b{char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_concurrency), char(isc_tpb_wait)};
        esperaAnadirPlazo(b);
        return b;
    }
    std::string b(reinterpret_cast<const char*>(tpb), size_t(largo));
    if (b[0] != char(isc_tpb_version3) && b[0] != char(isc_tpb_version1))
        return b;
    for (size_t i = 1; i < b.size();) {
        const unsigned char elemento = static_cast<unsigned char>(b[i++]);
        switch (elemento) {
        case isc_tpb_nowait:
        case isc_tpb_lock_timeout:
            return b;
        case isc_tpb_lock_read:
        case isc_tpb_lock_write:
            // A table name follows, its length first.
            if (i >= b.size())
                return b;
            i += 1 + static_cast<unsigned char>(b[i]);
            if (i > b.size())
                return b;
            break;
        default:
            // Every other item of the engine is a single byte; one it does
            // not know is left for the engine to judge.
            if (elemento > isc_tpb_lock_timeout)
                return b;
            break;
        }
    }
    esperaAnadirPlazo(b);
    return b;
}

std::string ParametrosLectura()
{
    // The wait is said and bounded all the same: a read-committed reader
    // never waits on a row, but one that met a table's lock would not wait
    // for ever either.
    std::string b{char(isc_tpb_version3), char(isc_tpb_read), char(isc_tpb_read_committed), char(isc_tpb_rec_version),
                  char(isc_tpb_wait)};
    esperaAnadirPlazo(b);
    return b;
}

InicioLectura::InicioLectura() : anterior_(esperaLecturaPendiente) { esperaLecturaPendiente = true; }

// An outer mark still waiting stays; one the inner start took is spent.
InicioLectura::~InicioLectura() { esperaLecturaPendiente = anterior_ && esperaLecturaPendiente; }

bool InicioLectura::pendiente() { return esperaLecturaPendiente; }

void InicioLectura::cumplida() { esperaLecturaPendiente = false; }
