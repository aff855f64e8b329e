#pragma once
// The desktop's "open": files, folders and web addresses go to the program
// the desktop has registered for them. Everything that opens something for
// the user passes here, so tests install a recording opener and nothing
// reaches the desktop.
#include <QString>

class AbridorEscritorio {
public:
    virtual ~AbridorEscritorio() = default;

    // Hands a file, a folder or an address (with its scheme) to the
    // desktop; false when it could not be handed over.
    virtual bool abrir(const QString& destino) = 0;
    // The desktop file of the program registered for a MIME type
    // ("libreoffice-calc.desktop"); empty when none is.
    virtual QString programaPara(const QString& tipoMime) = 0;

    static AbridorEscritorio& actual();
    // Installs an opener (not owned); nullptr puts back the one on xdg-open.
    static void instalar(AbridorEscritorio* abridor);
};

// The opener on xdg-utils: xdg-open and xdg-mime, started with their
// arguments as a list (never through a shell).
class AbridorXdg : public AbridorEscritorio {
public:
    bool abrir(const QString& destino) override;
    QString programaPara(const QString& tipoMime) override;
};
