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
    // Reads the file; a missing file gives an empty ini and true.
    bool cargar();
    // Writes the file, creating its folder; false when it cannot be written.
    bool guardar() const;
    bool existe() const;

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
    std::vector<Linea> cabecera_;  // lines before the first section
    std::vector<Seccion> secciones_;
};
