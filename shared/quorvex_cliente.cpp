/*
 * Loads the data-check library for the length of a single call, finds a C entry point by its name,
 * calls it and unloads the library again. Both check functions go through qcComprobar; the form
 * function repeats the same steps with its own entry point. The result tells apart a missing file,
 * a library that does not load or lacks the entry point, and a call that was made. It says nothing
 * of how the check itself ended.
 */
#include "shared/quorvex_cliente.h"

#include "shared/estado.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {
using FnComprobarDatos = void (*)(const char*, unsigned char, bool, void*);
using FnFormularioCrearDSN = bool (*)(const char*);
using FnInforme = const char* (*)();
using FnComprobarDatosEnConexion = void (*)(const char*, const char*, unsigned char, bool, void*);

ResultadoQuorvex qcComprobar(const QString& fuente, const QString* conexion, int modo, bool interactivo, QString* informe)
{
    const QString ruta = RutaQuorvex();
    if (!QFileInfo::exists(ruta))
        return ResultadoQuorvex::NoEncontrado;
    QLibrary lib(ruta);
    if (!lib.load())
        return ResultadoQuorvex::NoCargado;
    ResultadoQuorvex r = ResultadoQuorvex::NoCargado;
    const QByteArray f = fuente.toUtf8();
    // With a null `conexion` this lookup is skipped. If the symbol is absent the pointer is null
    // as well, and the call falls through to ComprobarDatos, which gets no connection name.
    const auto enConexion = conexion ? reinterpret_cast<FnComprobarDatosEnConexion>(lib.resolve("ComprobarDatosEnConexion")) : nullptr;
    if (enConexion) {
        enConexion(f.constData(), conexion->toUtf8().constData(), static_cast<unsigned char>(modo), interactivo,
                   QCoreApplication::instance());
        r = ResultadoQuorvex::Llamado;
    } else if (auto fn = reinterpret_cast<FnComprobarDatos>(lib.resolve("ComprobarDatos"))) {
        fn(f.constData(), static_cast<unsigned char>(modo), interactivo, QCoreApplication::instance());
        r = ResultadoQuorvex::Llamado;
    }
    // The report is copied into a QString before the unload, because its text may live in the
    // library's memory. Without the QuorvexInforme symbol `informe` keeps what the caller had in
    // it.
    if (r == ResultadoQuorvex::Llamado && informe)
        if (auto inf = reinterpret_cast<FnInforme>(lib.resolve("QuorvexInforme")))
            *informe = QString::fromUtf8(inf());
    lib.unload();
    return r;
}
}  // namespace

QString RutaQuorvex() { return dir_fabricante + QStringLiteral("QUORVEX/libquorvex.so"); }

ResultadoQuorvex LlamarComprobarDatos(const QString& fuente, int modo, bool interactivo, QString* informe)
{
    return qcComprobar(fuente, nullptr, modo, interactivo, informe);
}

ResultadoQuorvex LlamarComprobarDatosEnConexion(const QString& fuente, const QString& conexion, int modo, QString* informe)
{
    return qcComprobar(fuente, &conexion, modo, false, informe);
}

ResultadoQuorvex LlamarFormularioCrearDSN(const QString& fuente, bool& cambiado)
{
    // Cleared first so that the early returns leave a defined value.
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
