/*
 * Builds a PE file in memory around a single resource section. The agregar methods only collect
 * entries; generar then works in two passes, first giving each directory, data entry, name and
 * data block an offset, then writing them into a zeroed buffer, since parents point forward to
 * their children. The headers come last because they need the section's sizes. The file version,
 * guardar, writes that same result to disk, and the free functions at the end encode texts as
 * bytes.
 */
#include "tests/support/escritor_pe.h"

#include <QFile>
#include <QMap>
#include <QtEndian>

#include <algorithm>

namespace prueba {

namespace {

void Poner16(QByteArray& b, int pos, quint16 v) { qToLittleEndian<quint16>(v, b.data() + pos); }
void Poner32(QByteArray& b, int pos, quint32 v) { qToLittleEndian<quint32>(v, b.data() + pos); }
// Rounds up to a multiple of a: with a = 0x200, 0x201 gives 0x400 and 0x200 stays as it is.
int Alinear(int v, int a) { return (v + a - 1) / a * a; }

constexpr quint32 kRvaRecursos = 0x1000;
constexpr int kPosRecursos = 0x200;

}  // namespace

void EscritorPE::agregar(int tipo, int id, const QByteArray& datos) { recursos_.append({tipo, id, {}, datos}); }

void EscritorPE::agregar(int tipo, const QString& nombre, const QByteArray& datos)
{
    // The id -1 is what marks an entry as named: generar tests id < 0, so numeric ids must not be
    // negative.
    recursos_.append({tipo, -1, nombre.toUpper(), datos});
}

QByteArray EscritorPE::generar(bool pe32mas) const
{
    // Resource tree: types → names/ids (named first, each group sorted) → one language.
    QMap<int, QList<const Recurso*>> porTipo;
    // Pointers into recursos_ serve as map keys below; they stay valid because this const method
    // leaves the list unchanged. QMap also yields the types in ascending order, as the root
    // directory needs.
    for (const Recurso& r : recursos_)
        porTipo[r.tipo].append(&r);
    for (auto& lista : porTipo) {
        std::sort(lista.begin(), lista.end(), [](const Recurso* a, const Recurso* b) {
            if ((a->id < 0) != (b->id < 0))
                return a->id < 0;
            return a->id < 0 ? a->nombre < b->nombre : a->id < b->id;
        });
    }
    // Offsets count from the section start; a directory takes 16 bytes plus 8 per entry. One type
    // with one resource named AB and 3 data bytes gives: type directory 24, language directory 48,
    // data entry 72, name 88, data 96 (94 aligned to 4), end 99.
    int pos = 16 + 8 * int(porTipo.size());
    QMap<int, int> dirTipo;
    for (auto it = porTipo.cbegin(); it != porTipo.cend(); ++it) {
        dirTipo[it.key()] = pos;
        pos += 16 + 8 * int(it.value().size());
    }
    QMap<const Recurso*, int> dirIdioma, entradaDatos, posNombre, posDatos;
    for (const auto& lista : porTipo)
        for (const Recurso* r : lista) {
            dirIdioma[r] = pos;
            pos += 16 + 8;
        }
    for (const auto& lista : porTipo)
        for (const Recurso* r : lista) {
            entradaDatos[r] = pos;
            pos += 16;
        }
    for (const auto& lista : porTipo)
        for (const Recurso* r : lista)
            if (r->id < 0) {
                posNombre[r] = pos;
                pos += 2 + 2 * int(r->nombre.size());
            }
    for (const auto& lista : porTipo)
        for (const Recurso* r : lista) {
            pos = Alinear(pos, 4);
            posDatos[r] = pos;
            pos += int(r->datos.size());
        }
    const int tamanoRecursos = pos;

    QByteArray rs(Alinear(tamanoRecursos, 0x200), '\0');
    const auto directorio = [&rs](int en, int nombres, int ids) {
        Poner16(rs, en + 12, quint16(nombres));
        Poner16(rs, en + 14, quint16(ids));
    };
    directorio(0, 0, int(porTipo.size()));
    int i = 0;
    for (auto it = porTipo.cbegin(); it != porTipo.cend(); ++it, ++i) {
        Poner32(rs, 16 + 8 * i, quint32(it.key()));
        // The high bit tells a reader that the offset leads to another directory; the language
        // entry further down leaves it clear because it leads to a data entry.
        Poner32(rs, 16 + 8 * i + 4, 0x80000000u | quint32(dirTipo[it.key()]));
        const auto& lista = it.value();
        const int nombres = int(std::count_if(lista.begin(), lista.end(), [](const Recurso* r) { return r->id < 0; }));
        directorio(dirTipo[it.key()], nombres, int(lista.size()) - nombres);
        for (int j = 0; j < lista.size(); ++j) {
            const Recurso* r = lista[j];
            const int e = dirTipo[it.key()] + 16 + 8 * j;
            Poner32(rs, e, r->id < 0 ? 0x80000000u | quint32(posNombre[r]) : quint32(r->id));
            Poner32(rs, e + 4, 0x80000000u | quint32(dirIdioma[r]));
            directorio(dirIdioma[r], 0, 1);
            Poner32(rs, dirIdioma[r] + 16, 0x0409);
            Poner32(rs, dirIdioma[r] + 20, quint32(entradaDatos[r]));
            // Unlike the offsets around it, this one is an RVA, so the section's address is added.
            Poner32(rs, entradaDatos[r], kRvaRecursos + quint32(posDatos[r]));
            Poner32(rs, entradaDatos[r] + 4, quint32(r->datos.size()));
            if (r->id < 0) {
                Poner16(rs, posNombre[r], quint16(r->nombre.size()));
                for (int k = 0; k < r->nombre.size(); ++k)
                    Poner16(rs, posNombre[r] + 2 + 2 * k, r->nombre.at(k).unicode());
            }
            std::copy(r->datos.begin(), r->datos.end(), rs.begin() + posDatos[r]);
        }
    }

    // The headers must fit in these 0x200 bytes: the longer format ends at 64 + 24 + 240 + 40 =
    // 368.
    QByteArray f(kPosRecursos, '\0');
    f[0] = 'M';
    f[1] = 'Z';
    const int pe = 0x40;
    Poner32(f, 0x3C, pe);
    f.replace(pe, 4, QByteArray("PE\0\0", 4));
    const int tamanoOpcional = pe32mas ? 240 : 224;
    Poner16(f, pe + 4, pe32mas ? 0x8664 : 0x014C);
    Poner16(f, pe + 6, 1);
    Poner16(f, pe + 20, quint16(tamanoOpcional));
    Poner16(f, pe + 22, pe32mas ? 0x2022 : 0x2102);   // DLL, executable image
    const int op = pe + 24;
    Poner16(f, op, pe32mas ? 0x20B : 0x10B);
    Poner32(f, op + 32, 0x1000);   // section alignment
    Poner32(f, op + 36, 0x200);    // file alignment
    Poner16(f, op + 40, 4);        // OS version
    Poner16(f, op + 48, 4);        // subsystem version
    Poner32(f, op + 56, kRvaRecursos + quint32(Alinear(tamanoRecursos, 0x1000)));   // image size
    Poner32(f, op + 60, kPosRecursos);   // headers size
    Poner16(f, op + 68, 2);        // Windows GUI subsystem
    // PE32+ widens the stack and heap sizes to 64 bits, which moves this count 16 bytes on; the
    // fields set above sit at the same offsets in both formats.
    const int numero = pe32mas ? op + 108 : op + 92;
    Poner32(f, numero, 16);
    const int dirs = numero + 4;
    Poner32(f, dirs + 16, kRvaRecursos);
    Poner32(f, dirs + 20, quint32(tamanoRecursos));
    const int sec = op + tamanoOpcional;
    f.replace(sec, 8, QByteArray(".rsrc\0\0\0", 8));
    Poner32(f, sec + 8, quint32(tamanoRecursos));
    Poner32(f, sec + 12, kRvaRecursos);
    Poner32(f, sec + 16, quint32(rs.size()));
    Poner32(f, sec + 20, kPosRecursos);
    Poner32(f, sec + 36, 0x40000040u);   // initialised data, readable
    return f + rs;
}

bool EscritorPE::guardar(const QString& ruta, bool pe32mas) const
{
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray d = generar(pe32mas);
    return f.write(d) == d.size();
}

QByteArray Utf16LE(const QString& texto)
{
    QByteArray b(int(texto.size()) * 2, '\0');
    for (int i = 0; i < texto.size(); ++i)
        Poner16(b, 2 * i, texto.at(i).unicode());
    return b;
}

QByteArray RegistrosFormulario(const QList<QPair<QString, QString>>& pares)
{
    QByteArray b;
    const auto registro = [&b](const QString& t) {
        const QByteArray u = Utf16LE(t);
        // The length counts bytes, not characters: AB is stored as the number 4 followed by four
        // bytes.
        QByteArray largo(4, '\0');
        Poner32(largo, 0, quint32(u.size()));
        b += largo + u;
    };
    for (const auto& p : pares) {
        registro(p.first);
        registro(p.second);
    }
    return b;
}

}  // namespace prueba
