#include "shared/quorvex_cliente.h"

#include "shared/estado.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {
using FnComprobarDatos = void (*)(const char*, unsigned char, bool, void*);
using FnFormularioCrearDSN = bool (*)(const char*);
using FnInforme = const char* (*)();
}  // namespace

QString RutaQuorvex() { return dir_fabricante + QStringLiteral("QUORVEX/libquorvex.so"); }

ResultadoQuorvex LlamarComprobarDatos(const QString& fuente, int modo, bool interactivo, QString* informe)
{
    const QString ruta = RutaQuorvex();
    if (!QFileInfo::exists(ruta))
        return ResultadoQuorvex::NoEncontrado;
    QLibrary lib(ruta);
    if (!lib.load())
        return ResultadoQuorvex::NoCargado;
    auto fn = reinterpret_cast<FnComprobarDatos>(lib.resolve("ComprobarDatos"));
    ResultadoQuorvex r = ResultadoQuorvex::NoCargado;
    if (fn) {
        const QByteArray f = fuente.toUtf8();
        fn(f.constData(), static_cast<unsigned char>(modo), interactivo, QCoreApplication::instance());
        if (informe)
            if (auto inf = reinterpret_cast<FnInforme>(lib.resolve("QuorvexInforme")))
                *informe = QString::fromUtf8(inf());
        r = ResultadoQuorvex::Llamado;
    }
    lib.unload();
    return r;
}

ResultadoQuorvex LlamarFormularioCrearDSN(const QString& fuente, bool& cambiado)
{
    cambiado = false;
    const QString ruta = RutaQuorvex();
    if (!QFileInfo::exists(ruta))
        return ResultadoQuorvex::NoEncontrado;
    QLibrary lib(ruta);
    if (!lib.load())
        return ResultadoQuorvex::NoCargado;
    ResultadoQuorvex r = ResultadoQuorvex::NoCargado;
    if (auto fn = reinterpret_cast<FnFormularioCrearDSN>(lib.resolve("FormularioCrearDSN"))) {
        cambiado = fn(fuente.toUtf8().constData());
        r = ResultadoQuorvex::Llamado;
    }
    lib.unload();
    return r;
}
