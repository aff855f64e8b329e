#pragma once
// Ini files with the rules of the Windows profile routines: sections and keys
// are found without regard to case, the file keeps its order and comments, and
// values are plain text (UTF-8), never escaped.
#include <QString>
#include <QStringList>
#include <vector>

class ArchivoIni {
public:
    explicit ArchivoIni(QString ruta = {});

    const QString& ruta() const { return ruta_; }
    // Reads the file; a missing file gives an empty ini and true. A file that
    // is there but cannot be read (its permissions, an I/O error) gives an
    // empty ini and false, and the ini then refuses to be saved over it until
    // a later cargar() reads it: what is saved is the whole file, so a save
    // would lose every section it could not read.
    bool cargar();
    // Writes the whole file at once (a temporary file renamed over it),
    // creating its folder; false when it cannot be written or when the file
    // could not be read (above).
    bool guardar() const;
    bool existe() const;
    // Whether the last cargar() met a file it could not read.
    bool ilegible() const { return ilegible_; }
    // Why the last cargar() or guardar() failed, as the system told it.
    const QString& error() const { return error_; }

    QStringList secciones() const;
    QStringList claves(const QString& seccion) const;
    bool existeSeccion(const QString& seccion) const;
    bool existeClave(const QString& seccion, const QString& clave) const;

    QString leer(const QString& seccion, const QString& clave, const QString& defecto = {}) const;
    int leerEntero(const QString& seccion, const QString& clave, int defecto = 0) const;
    bool leerBool(const QString& seccion, const QString& clave, bool defecto = false) const;

    void escribir(const QString& seccion, const QString& clave, const QString& valor);
    void escribirEntero(const QString& seccion, const QString& clave, int valor);
    void escribirBool(const QString& seccion, const QString& clave, bool valor);
    void borrarClave(const QString& seccion, const QString& clave);
    void borrarSeccion(const QString& seccion);

private:
    struct Linea {
        QString clave;   // empty for comments and blank lines
        QString valor;   // or the raw text of a comment line
    };
    struct Seccion {
        QString nombre;
        std::vector<Linea> lineas;
    };
    Seccion* buscar(const QString& seccion);
    const Seccion* buscar(const QString& seccion) const;

    QString ruta_;
    bool ilegible_ = false;
    mutable QString error_;
    std::vector<Linea> cabecera_;  // lines before the first section
    std::vector<Seccion> secciones_;
};
