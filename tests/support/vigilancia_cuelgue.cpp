/*
 * Starts a detached thread that sleeps for the limit and, if the process still lives, has gdb
 * print its stacks without ending it.
 */
#include "tests/support/vigilancia_cuelgue.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

void prueba::VigilarCuelgue()
{
    const char* v = std::getenv("KOR_PRUEBA_VOLCADO");
    // Unset or empty means 840 seconds; zero, a negative number or text that is no number turns
    // the watch off.
    const int segundos = v && *v ? std::atoi(v) : 840;
    if (segundos <= 0)
        return;
    std::thread([segundos] {
        std::this_thread::sleep_for(std::chrono::seconds(segundos));
        std::fprintf(stderr, "\n*** still running after %d s: the stacks of its threads follow\n", segundos);
        std::fflush(stderr);
        const char* gdb = "/usr/bin/gdb";
        if (::access(gdb, X_OK) != 0)
            return;
        const std::string pid = std::to_string(::getpid());
        // gdb runs in a child because it must attach to this process from outside.
        const pid_t hijo = ::fork();
        if (hijo == 0) {
            ::dup2(2, 1);
            ::execl(gdb, "gdb", "-q", "-nx", "-p", pid.c_str(), "-batch", "-ex", "thread apply all bt", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (hijo > 0)
            ::waitpid(hijo, nullptr, 0);
    }).detach();
}

