/*
 * Finds one resource in the bytes of a PE image held in memory. Opening walks the MZ header, the
 * PE signature, the optional header and the section table, and leaves the section list and the
 * place and length of the resource table for the lookups. A lookup then goes down three directory
 * levels (type, name or id, language) and turns the address in the leaf into a file offset through
 * the section list. Until an open has succeeded, lookups return false.
 */
#include "shared/recursos_pe.h"

#include <QFile>
#include <QtEndian>

namespace {

// Language files are small; anything far larger is not one.
constexpr qint64 kTamanoMaximoPE = 64 * 1024 * 1024;

// The bound is worked out in 64 bits, so a position near the top of the 32-bit range cannot wrap
// round and pass. `v` is left alone on false.
bool peLeer16(const QByteArray& d, quint64 pos, quint16& v)
{
    if (pos + 2 > quint64(d.size()))
        return false;
    v = qFromLittleEndian<quint16>(d.constData() + pos);
    return true;
}

bool peLeer32(const QByteArray& d, quint64 pos, quint32& v)
{
    if (pos + 4 > quint64(d.size()))
        return false;
    v = qFromLittleEndian<quint32>(d.constData() + pos);
    return true;
}

}  // namespace

bool LectorRecursosPE::abrir(const QString& ruta)
{
    // Dropped before the file is tried, so that after a failed open the previous file no longer
    // answers lookups.
    abierto_ = false;
    datos_.clear();
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("No se puede abrir el fichero");
        return false;
    }
    if (f.size() > kTamanoMaximoPE) {
        error_ = QStringLiteral("Fichero demasiado grande");
        return false;
    }
    return abrirDatos(f.readAll());
}

bool LectorRecursosPE::abrirDatos(const QByteArray& datos)
{
    abierto_ = false;
    datos_ = datos;
    error_.clear();
    const auto fallo = [this](const char* motivo) {
        error_ = QString::fromUtf8(motivo);
        datos_.clear();
        return false;
    };
    // 0x40 bytes cover the whole MZ header, so the read at 0x3C below cannot fail.
    if (datos_.size() < 0x40 || datos_[0] != 'M' || datos_[1] != 'Z')
        return fallo("No es un fichero PE (cabecera MZ)");
    quint32 pe = 0;
    peLeer32(datos_, 0x3C, pe);
    // The 24 bytes are the signature (4) and the file header (20). The literal needs its length
    // spelled out because it contains zero bytes.
    if (quint64(pe) + 24 > quint64(datos_.size()) || datos_.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return fallo("No es un fichero PE (firma PE)");
    quint16 nSecciones = 0, tamanoOpcional = 0, magia = 0;
    peLeer16(datos_, pe + 6, nSecciones);
    peLeer16(datos_, pe + 20, tamanoOpcional);
    const quint64 opcional = quint64(pe) + 24;
    if (!peLeer16(datos_, opcional, magia) || opcional + tamanoOpcional > quint64(datos_.size()))
        return fallo("Cabecera opcional incompleta");
    quint64 posDirectorios = 0, posNumero = 0;
    if (magia == 0x10B) {          // PE32
        posNumero = opcional + 92;
        posDirectorios = opcional + 96;
    } else if (magia == 0x20B) {   // PE32+
        posNumero = opcional + 108;
        posDirectorios = opcional + 112;
    } else {
        return fallo("Cabecera opcional desconocida");
    }
    quint32 nDirectorios = 0;
    // The declared size of the optional header is a limit too, not just the end of the file: a
    // PE32 header must have 96 bytes to include the directory count and 120 to include the third
    // directory.
    if (posNumero + 4 > opcional + tamanoOpcional || !peLeer32(datos_, posNumero, nDirectorios))
        return fallo("Cabecera opcional incompleta");
    // The resource table is the third data directory.
    if (nDirectorios < 3 || posDirectorios + 3 * 8 > opcional + tamanoOpcional)
        return fallo("Sin tabla de recursos");
    quint32 rva = 0, tamano = 0;
    peLeer32(datos_, posDirectorios + 16, rva);
    peLeer32(datos_, posDirectorios + 20, tamano);
    if (rva == 0 || tamano < 16)
        return fallo("Sin tabla de recursos");

    const quint64 posSecciones = opcional + tamanoOpcional;
    if (nSecciones == 0 || posSecciones + quint64(nSecciones) * 40 > quint64(datos_.size()))
        return fallo("Tabla de secciones incompleta");
    // Emptied here so that opening a second file with the same object does not mix in the sections
    // of the first.
    secciones_.clear();
    for (int i = 0; i < nSecciones; ++i) {
        const quint64 p = posSecciones + quint64(i) * 40;
        Seccion s;
        peLeer32(datos_, p + 8, s.tamanoVirtual);
        peLeer32(datos_, p + 12, s.va);
        peLeer32(datos_, p + 16, s.tamanoBruto);
        peLeer32(datos_, p + 20, s.posicion);
        secciones_.append(s);
    }
    // The table may be declared longer than what the file holds: everything
    // read below is checked against the bytes really there.
    quint32 pos = 0, disponible = 0;
    // Needs the section list filled above. The 16 bytes are the header of the root directory, the
    // least a lookup has to read.
    if (!disponibleDesde(rva, pos, disponible) || disponible < 16)
        return fallo("Tabla de recursos fuera del fichero");
    disponible = qMin(disponible, tamano);
    inicioRecursos_ = pos;
    tamanoRecursos_ = disponible;
    rvaRecursos_ = rva;
    abierto_ = true;
    return true;
}

// The first section that contains the address decides. With va 0x2000, raw size 0x200 and file
// position 0x600, address 0x2050 is 0x50 into the section: `posicion` becomes 0x650 and
// `disponible` 0x1B0, if the file holds the whole section.
bool LectorRecursosPE::disponibleDesde(quint32 rva, quint32& posicion, quint32& disponible) const
{
    for (const Seccion& s : secciones_) {
        if (rva < s.va)
            continue;
        const quint64 desplazamiento = quint64(rva) - s.va;
        if (desplazamiento >= qMax(s.tamanoVirtual, s.tamanoBruto))
            continue;
        // Raw bytes of the section that the file really holds.
        const qint64 enFichero = qMax<qint64>(0, qMin<qint64>(s.tamanoBruto, qint64(datos_.size()) - qint64(s.posicion)));
        // The virtual size can exceed the raw size. An address in that tail belongs to the section
        // but has no bytes in the file, so there is nothing to return.
        if (qint64(desplazamiento) >= enFichero)
            return false;
        posicion = quint32(s.posicion + desplazamiento);
        disponible = quint32(enFichero - qint64(desplazamiento));
        return true;
    }
    return false;
}

bool LectorRecursosPE::recurso(int tipo, int id, QByteArray& datos) const
{
    return buscar(tipo, id, nullptr, datos);
}

bool LectorRecursosPE::recurso(int tipo, const QString& nombre, QByteArray& datos) const
{
    return buscar(tipo, -1, &nombre, datos);
}

// One entry of a resource directory at `dir` (relative to the resource
// table) matching the integer id or the name; its OffsetToData.
bool LectorRecursosPE::entrada(quint32 dir, int id, const QString* nombre, quint32& destino) const
{
    const auto leer16 = [this](quint64 rel, quint16& v) {
        return rel + 2 <= tamanoRecursos_ && peLeer16(datos_, inicioRecursos_ + rel, v);
    };
    const auto leer32 = [this](quint64 rel, quint32& v) {
        return rel + 4 <= tamanoRecursos_ && peLeer32(datos_, inicioRecursos_ + rel, v);
    };
    quint16 nNombres = 0, nIds = 0;
    if (!leer16(quint64(dir) + 12, nNombres) || !leer16(quint64(dir) + 14, nIds))
        return false;
    // Named and integer entries are counted apart but stored in one run of 8-byte entries after
    // the 16-byte header.
    const quint32 total = quint32(nNombres) + nIds;
    for (quint32 i = 0; i < total; ++i) {
        const quint64 p = quint64(dir) + 16 + quint64(i) * 8;
        quint32 nom = 0, off = 0;
        if (!leer32(p, nom) || !leer32(p + 4, off))
            return false;
        bool coincide = false;
        // The high bit marks a named entry. The other 31 bits are the offset of its string: a
        // 16-bit length followed by that many UTF-16 units.
        if (nom & 0x80000000u) {
            if (nombre) {
                const quint64 s = nom & 0x7FFFFFFFu;
                quint16 largo = 0;
                // A string that runs past the table costs only its own entry, while an entry that
                // does so ends the search.
                if (!leer16(s, largo) || s + 2 + quint64(largo) * 2 > tamanoRecursos_)
                    continue;
                QString texto;
                texto.reserve(largo);
                for (quint16 c = 0; c < largo; ++c) {
                    quint16 u = 0;
                    leer16(s + 2 + quint64(c) * 2, u);
                    texto.append(QChar(u));
                }
                coincide = texto.compare(*nombre, Qt::CaseInsensitive) == 0;
            }
        } else if (!nombre || id >= 0) {
            // Without a name, a negative id takes the first integer entry, which is how buscar
            // picks the language. The -2 that buscar passes along with a name does not reach this
            // branch.
            coincide = id < 0 || int(nom & 0xFFFF) == id;
        }
        if (coincide) {
            destino = off;
            return true;
        }
    }
    return false;
}

bool LectorRecursosPE::buscar(int tipo, int id, const QString* nombre, QByteArray& datos) const
{
    if (!abierto_)
        return false;
    quint32 off = 0;
    // Type, then name or id, then the first language.
    if (!entrada(0, tipo, nullptr, off) || !(off & 0x80000000u))
        return false;
    // The high bit of an offset says that it leads to another directory, and it is masked off
    // before use. The first two levels must have it and the third must not, since a leaf describes
    // data.
    if (!entrada(off & 0x7FFFFFFFu, nombre ? -2 : id, nombre, off) || !(off & 0x80000000u))
        return false;
    if (!entrada(off & 0x7FFFFFFFu, -1, nullptr, off) || (off & 0x80000000u))
        return false;
    const quint64 rel = off;
    if (rel + 16 > tamanoRecursos_)
        return false;
    quint32 rvaDatos = 0, tamano = 0;
    peLeer32(datos_, inicioRecursos_ + rel, rvaDatos);
    peLeer32(datos_, inicioRecursos_ + rel + 4, tamano);
    quint32 pos = 0, disponible = 0;
    // The leaf holds an address relative to the image, not to the resource table, hence the second
    // pass through the section list. A resource cut short by the end of the file is refused, and
    // `datos` stays as it was.
    if (!disponibleDesde(rvaDatos, pos, disponible) || disponible < tamano)
        return false;
    datos = datos_.mid(pos, tamano);
    return true;
}
