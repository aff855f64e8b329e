#pragma once
// Reads the resources of a Windows PE file (DLL or EXE) as plain data: the
// file is never loaded or run. Every offset is checked against the file, so a
// broken or hostile file is refused, never followed.
#include <QByteArray>
#include <QList>
#include <QString>

constexpr int RT_RCDATA = 10;

class LectorRecursosPE {
public:
    // Reads and checks the file; false (with a reason in error()) when it is
    // not a PE file with a readable resource section.
    bool abrir(const QString& ruta);
    bool abrirDatos(const QByteArray& datos);
    bool abierto() const { return abierto_; }
    const QString& error() const { return error_; }

    // Data of a resource of the type by integer id or by name (names compared
    // without regard to case); false when absent.
    bool recurso(int tipo, int id, QByteArray& datos) const;
    bool recurso(int tipo, const QString& nombre, QByteArray& datos) const;

private:
    struct Seccion {
        quint32 va = 0;
        quint32 tamanoVirtual = 0;
        quint32 tamanoBruto = 0;
        quint32 posicion = 0;
    };
    bool buscar(int tipo, int id, const QString* nombre, QByteArray& datos) const;
    bool entrada(quint32 dir, int id, const QString* nombre, quint32& destino) const;
    // File offset of a relative virtual address and the bytes of its section
    // that follow it in the file.
    bool disponibleDesde(quint32 rva, quint32& posicion, quint32& disponible) const;

    QList<Seccion> secciones_;

    QByteArray datos_;
    bool abierto_ = false;
    QString error_;
    quint32 inicioRecursos_ = 0;   // file offset of the resource directory
    quint32 tamanoRecursos_ = 0;   // bytes of the resource section in the file
    quint32 rvaRecursos_ = 0;      // its relative virtual address
};
