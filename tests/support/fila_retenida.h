#pragma once
// Another desk in the middle of its work: a connection of its own on the
// database that has changed rows with `sql` and holds them, uncommitted,
// until the end of the scope (then rolled back), so that a change of those
// rows by the program meets their lock.
#include <QString>

namespace prueba {

class FilaRetenida {
public:
    FilaRetenida(const QString& rutaBaseDatos, const QString& sql);
    ~FilaRetenida();
    FilaRetenida(const FilaRetenida&) = delete;
    FilaRetenida& operator=(const FilaRetenida&) = delete;

    // Whether the rows are held (else why not, in `error`).
    bool retenida() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    QString nombre_;
    QString error_;
};

}  // namespace prueba
