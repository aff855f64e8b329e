/*
 * Answers getaddrinfo from a mutex-guarded table that DefinirNombrePrueba and QuitarNombrePrueba
 * edit. Each call reads the table afresh, so a change counts from the next lookup. A null or
 * unlisted name passes to the next getaddrinfo in library search order.
 */
#include "tests/support/nombres_prueba.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

std::mutex& npMutex()
{
    static std::mutex m;
    return m;
}

struct NpNombre {
    std::vector<std::string> direcciones;
    int esperaMs = 0;
};

std::map<std::string, NpNombre>& npNombres()
{
    // Allocated once and not deleted, so lookups during program exit still find it.
    static auto* n = new std::map<std::string, NpNombre>;
    return *n;
}

using NpGetaddrinfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

NpGetaddrinfo npReal()
{
    // RTLD_NEXT skips this file's own definition, which would otherwise call itself without end.
    static const auto real = reinterpret_cast<NpGetaddrinfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

}  // namespace

void DefinirNombrePrueba(const std::string& nombre, const std::vector<std::string>& direcciones, int esperaMs)
{
    const std::lock_guard l(npMutex());
    npNombres()[nombre] = {direcciones, esperaMs};
}

void QuitarNombrePrueba(const std::string& nombre)
{
    const std::lock_guard l(npMutex());
    npNombres().erase(nombre);
}

extern "C" int getaddrinfo(const char* nodo, const char* servicio, const addrinfo* pista, addrinfo** resultado)
{
    std::vector<std::string> direcciones;
    bool propio = false;
    int esperaMs = 0;
    if (nodo) {
        const std::lock_guard l(npMutex());
        const auto it = npNombres().find(nodo);
        if (it != npNombres().end()) {
            propio = true;
            // Copied out so that the lock is not held during the wait below.
            direcciones = it->second.direcciones;
            esperaMs = it->second.esperaMs;
        }
    }
    if (!propio)
        return npReal()(nodo, servicio, pista, resultado);
    if (esperaMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(esperaMs));
    // Each address through the system's own lookup, chained in order: the
    // caller's freeaddrinfo frees the chain node by node.
    addrinfo numerica{};
    if (pista)
        numerica = *pista;
    numerica.ai_flags |= AI_NUMERICHOST;
    numerica.ai_flags &= ~AI_CANONNAME;
    addrinfo* primero = nullptr;
    addrinfo** cola = &primero;
    for (const std::string& d : direcciones) {
        addrinfo* uno = nullptr;
        // An address that fails, such as an IPv6 one under an AF_INET hint, is skipped.
        if (npReal()(d.c_str(), servicio, &numerica, &uno) != 0 || !uno)
            continue;
        *cola = uno;
        // Without a socket type hint one address can give several nodes; the next goes after the
        // last.
        while (*cola)
            cola = &(*cola)->ai_next;
    }
    if (!primero)
        return EAI_NONAME;
    *resultado = primero;
    return 0;
}
