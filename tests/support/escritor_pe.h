#pragma once
// Writes small Windows PE files holding only resources, as the language
// files are: the tests build their own fixtures with it.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace prueba {

class EscritorPE {
public:
    void agregar(int tipo, int id, const QByteArray& datos);
    void agregar(int tipo, const QString& nombre, const QByteArray& datos);
    // The whole file; PE32+ (64-bit) when asked.
    QByteArray generar(bool pe32mas = false) const;
    bool guardar(const QString& ruta, bool pe32mas = false) const;

private:
    struct Recurso {
        int tipo;
        int id;          // -1 when named
        QString nombre;
        QByteArray datos;
    };
    QList<Recurso> recursos_;
};

// UTF-16LE without terminator, as resource strings are kept.
QByteArray Utf16LE(const QString& texto);
// Form texts: (path, value) pairs, each text as a 32-bit length and its UTF-16LE bytes.
QByteArray RegistrosFormulario(const QList<QPair<QString, QString>>& pares);

}  // namespace prueba
