#pragma once
// The desktop's "open": files, folders and web addresses go to the program
// the desktop has registered for them. Everything that opens something for
// the user passes here, so tests install a recording opener and nothing
// reaches the desktop.
#include <QString>

#include <functional>

// What became of a destination handed to the desktop.
enum class ResultadoApertura {
    Abierto,       // a program took it (or still has it after a short wait)
    SinPrograma,   // the desktop found no program on this computer that opens it
    NoExiste,      // the file is not there, or cannot be read
};

class AbridorEscritorio {
public:
    virtual ~AbridorEscritorio() = default;

    // What a caller learns, once, after abrir has handed the destination over.
    using AlAbrir = std::function<void(ResultadoApertura)>;

    // Hands a file, a folder or an address (with its scheme) to the desktop
    // and returns at once: false when it could not be handed over (no
    // desktop opener on this computer; `alAbrir` is not called then). When
    // handed over, `alAbrir` later learns, from the event loop and never
    // before abrir returns, whether it opened: the window stays free while
    // the desktop looks for a program, and while that program runs.
    virtual bool abrir(const QString& destino, AlAbrir alAbrir = {}) = 0;
    // The desktop file of the program registered for a MIME type
    // ("libreoffice-calc.desktop"); empty when none is.
    virtual QString programaPara(const QString& tipoMime) = 0;

    static AbridorEscritorio& actual();
    // Installs an opener (not owned); nullptr puts back the one on xdg-open.
    static void instalar(AbridorEscritorio* abridor);
};

// The opener on xdg-utils: xdg-open and xdg-mime, started with their
// arguments as a list (never through a shell). xdg-open's exit status tells
// whether the destination opened (2: no such file; 3 or 4: no program could
// open it); while it still runs after a short wait, a program has it (some
// desktops keep xdg-open waiting until that program ends), and xdg-open is
// left to end by itself, even after this program has ended.
class AbridorXdg : public AbridorEscritorio {
public:
    bool abrir(const QString& destino, AlAbrir alAbrir = {}) override;
    QString programaPara(const QString& tipoMime) override;

    // How long an opener that has not ended yet is waited for before the
    // destination counts as opened (tests shorten it).
    static inline int esperaMs = 15000;
};
