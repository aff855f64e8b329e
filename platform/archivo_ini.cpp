/*
 * Parses an ini file into a list of header lines and a list of sections, lets callers read and
 * change values in memory, and writes the whole text back. cargar replaces everything held, and
 * the escribir and borrar methods touch only memory, so a change lasts only if guardar follows.
 * Lookups by section go through buscar, which yields the first section of that name. Comments and
 * blank lines travel as entries with an empty key, which the searches by key skip.
 */
#include "platform/archivo_ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

ArchivoIni::ArchivoIni(QString ruta) : ruta_(std::move(ruta)) {}

bool ArchivoIni::existe() const { return QFileInfo::exists(ruta_); }

bool ArchivoIni::cargar()
{
    cabecera_.clear();
    secciones_.clear();
    ilegible_ = false;
    error_.clear();
    QFile f(ruta_);
    if (!f.exists())
        return true;
    QByteArray datos;
    if (f.open(QIODevice::ReadOnly))
        datos = f.readAll();
    // readAll returns whatever it got without signalling a failure, so a read that breaks off
    // midway shows only in error().
    if (!f.isOpen() || f.error() != QFileDevice::NoError) {
        ilegible_ = true;
        error_ = f.errorString();
        return false;
    }
    const QString texto = QString::fromUtf8(datos);
    // Points into the last section once there is one; push_back may move the sections, so it is
    // set again right after each.
    std::vector<Linea>* destino = &cabecera_;
    for (QString linea : texto.split(QLatin1Char('\n'))) {
        if (linea.endsWith(QLatin1Char('\r')))
            linea.chop(1);
        const QString t = linea.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            secciones_.push_back({t.mid(1, t.size() - 2).trimmed(), {}});
            destino = &secciones_.back().lineas;
            continue;
        }
        const int igual = linea.indexOf(QLatin1Char('='));
        // Judged on the trimmed text, so an indented comment counts and "; a=b" is no key; the
        // untrimmed line is what gets kept.
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')) || igual < 0) {
            destino->push_back({QString(), linea});
            continue;
        }
        // The first "=" splits: "ruta = a=b" gives key "ruta" and value "a=b", saved later as
        // "ruta=a=b".
        destino->push_back({linea.left(igual).trimmed(), linea.mid(igual + 1).trimmed()});
    }
    // A trailing newline leaves one empty line behind; drop it so that saving does not grow the file.
    auto& ultimo = secciones_.empty() ? cabecera_ : secciones_.back().lineas;
    if (!ultimo.empty() && ultimo.back().clave.isEmpty() && ultimo.back().valor.isEmpty())
        ultimo.pop_back();
    return true;
}

bool ArchivoIni::guardar() const
{
    if (ilegible_) {
        error_ = QStringLiteral("el fichero existe pero no se ha podido leer");
        return false;
    }
    QDir().mkpath(QFileInfo(ruta_).absolutePath());
    QString texto;
    auto volcar = [&texto](const std::vector<Linea>& lineas) {
        for (const auto& l : lineas)
            texto += l.clave.isEmpty() ? l.valor + QLatin1Char('\n') : l.clave + QLatin1Char('=') + l.valor + QLatin1Char('\n');
    };
    volcar(cabecera_);
    for (const auto& s : secciones_) {
        texto += QLatin1Char('[') + s.nombre + QLatin1String("]\n");
        volcar(s.lineas);
    }
    QSaveFile f(ruta_);
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = f.errorString();
        return false;
    }
    const QByteArray datos = texto.toUtf8();
    // Any failure before the commit leaves the old file in place, since QSaveFile then drops its
    // temporary one.
    if (f.write(datos) != datos.size() || !f.flush() || !f.commit()) {
        error_ = f.errorString();
        return false;
    }
    error_.clear();
    return true;
}

ArchivoIni::Seccion* ArchivoIni::buscar(const QString& seccion)
{
    for (auto& s : secciones_)
        if (s.nombre.compare(seccion, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const ArchivoIni::Seccion* ArchivoIni::buscar(const QString& seccion) const
{
    return const_cast<ArchivoIni*>(this)->buscar(seccion);
}

QStringList ArchivoIni::secciones() const
{
    QStringList r;
    for (const auto& s : secciones_)
        r << s.nombre;
    return r;
}

QStringList ArchivoIni::claves(const QString& seccion) const
{
    QStringList r;
    if (const auto* s = buscar(seccion))
        for (const auto& l : s->lineas)
            if (!l.clave.isEmpty())
                r << l.clave;
    return r;
}

bool ArchivoIni::existeSeccion(const QString& seccion) const { return buscar(seccion) != nullptr; }

bool ArchivoIni::existeClave(const QString& seccion, const QString& clave) const
{
    return claves(seccion).contains(clave, Qt::CaseInsensitive);
}

QString ArchivoIni::leer(const QString& seccion, const QString& clave, const QString& defecto) const
{
    // With a repeated key the first one wins, and a key present with an empty value gives that
    // empty text, not the default.
    if (const auto* s = buscar(seccion))
        for (const auto& l : s->lineas)
            if (!l.clave.isEmpty() && l.clave.compare(clave, Qt::CaseInsensitive) == 0)
                return l.valor;
    return defecto;
}

int ArchivoIni::leerEntero(const QString& seccion, const QString& clave, int defecto) const
{
    bool ok = false;
    // A missing key reads as empty text, which toInt rejects just as it does "12a"; both end in
    // the default.
    const int v = leer(seccion, clave).toInt(&ok);
    return ok ? v : defecto;
}

bool ArchivoIni::leerBool(const QString& seccion, const QString& clave, bool defecto) const
{
    const QString v = leer(seccion, clave).trimmed();
    if (v.isEmpty())
        return defecto;
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Other text, such as "2" or "yes", gives the default rather than false.
    return defecto;
}

void ArchivoIni::escribir(const QString& seccion, const QString& clave, const QString& valor)
{
    Seccion* s = buscar(seccion);
    if (!s) {
        secciones_.push_back({seccion, {}});
        s = &secciones_.back();
    }
    QString v = valor;
    // A line break would start another line at the next load; "a\r\nb" is stored as "a b".
    v.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    for (auto& l : s->lineas)
        if (!l.clave.isEmpty() && l.clave.compare(clave, Qt::CaseInsensitive) == 0) {
            l.valor = v;
            return;
        }
    // New keys go after the last key of the section, before trailing blank lines.
    auto pos = s->lineas.end();
    // With a=1 and two blank lines, pos goes from 3 back to 1; a comment line stops it, as its
    // text is not blank.
    while (pos != s->lineas.begin() && std::prev(pos)->clave.isEmpty() && std::prev(pos)->valor.trimmed().isEmpty())
        --pos;
    s->lineas.insert(pos, {clave, v});
}

void ArchivoIni::escribirEntero(const QString& seccion, const QString& clave, int valor)
{
    escribir(seccion, clave, QString::number(valor));
}

void ArchivoIni::escribirBool(const QString& seccion, const QString& clave, bool valor)
{
    escribir(seccion, clave, valor ? QStringLiteral("1") : QStringLiteral("0"));
}

void ArchivoIni::borrarClave(const QString& seccion, const QString& clave)
{
    // Removes every repeat of the key, or a later one would surface in leer.
    if (Seccion* s = buscar(seccion))
        std::erase_if(s->lineas, [&](const Linea& l) {
            return !l.clave.isEmpty() && l.clave.compare(clave, Qt::CaseInsensitive) == 0;
        });
}

void ArchivoIni::borrarSeccion(const QString& seccion)
{
    // Unlike buscar, this takes in all sections of that name, not just the first.
    std::erase_if(secciones_, [&](const Seccion& s) { return s.nombre.compare(seccion, Qt::CaseInsensitive) == 0; });
}
