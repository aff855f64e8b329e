#pragma once
// A desktop where nothing opens anything, for the real xdg-open: its generic
// mode (no desktop named, no display, no session bus), the XDG folders and
// HOME of the test's own temporary folder, and a browser named that is not
// installed. xdg-open then answers 3 ("no method available") for every
// address and file, 2 for a missing file. The environment is put back when
// the object goes.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace prueba {

class EntornoPrueba {
public:
    EntornoPrueba() = default;
    EntornoPrueba(const EntornoPrueba&) = delete;
    EntornoPrueba& operator=(const EntornoPrueba&) = delete;
    ~EntornoPrueba()
    {
        for (auto it = antes_.crbegin(); it != antes_.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    // Sets `nombre` (removes it with no value) until the object goes.
    void poner(const char* nombre, const std::optional<QByteArray>& valor)
    {
        antes_.emplace_back(QByteArray(nombre), qEnvironmentVariableIsSet(nombre) ? std::optional(qgetenv(nombre)) : std::nullopt);
        if (valor)
            qputenv(nombre, *valor);
        else
            qunsetenv(nombre);
    }

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> antes_;
};

// `carpeta`: the test's own temporary folder.
class EscritorioSinProgramas : public EntornoPrueba {
public:
    explicit EscritorioSinProgramas(const QString& carpeta)
    {
        const QByteArray dir = QFile::encodeName(carpeta);
        poner("PATH", QByteArray("/usr/bin:/bin"));
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS",
                              "XDG_SESSION_DESKTOP"})
            poner(v, std::nullopt);
        poner("HOME", dir);
        poner("XDG_DATA_HOME", dir + "/datos");
        poner("XDG_DATA_DIRS", dir + "/datos-sistema");
        poner("XDG_CONFIG_HOME", dir + "/config");
        poner("XDG_CONFIG_DIRS", dir + "/config-sistema");
        poner("BROWSER", dir + "/navegador-que-no-esta");
    }
};

}  // namespace prueba
