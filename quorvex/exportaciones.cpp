// The entry points of the data-check library, looked up by name at run time.
#include "quorvex/comprobar_datos.h"
#include "quorvex/formulario_dsn.h"

#include <QApplication>
#include <QMessageBox>

#define QUORVEX_EXPORTA extern "C" __attribute__((visibility("default")))

namespace {
QByteArray g_informe;

void comprobar(const char* fuente, const char* conexion, unsigned char modo, bool interactivo)
{
    try {
        const quorvex::Resultado r = quorvex::ComprobarFuente(QString::fromUtf8(fuente), modo, QString::fromUtf8(conexion));
        g_informe = r.informe.toUtf8();
        // The full check tells the user what it did; the start-up check stays silent.
        if (modo == 1 && interactivo && qobject_cast<QApplication*>(QCoreApplication::instance()))
            QMessageBox::information(nullptr, QStringLiteral("Comprobación de datos"),
                                     r.informe.isEmpty() ? QStringLiteral("La base de datos está al día.") : r.informe);
    } catch (const std::exception& e) {
        g_informe = QByteArray("Error: ") + e.what();
    }
}
}  // namespace

QUORVEX_EXPORTA void ComprobarDatos(const char* fuente, unsigned char modo, bool interactivo, void* /*aplicacion*/)
{
    comprobar(fuente, "", modo, interactivo);
}

// The same, run on the caller's connection `conexion` (a Qt connection name
// of the calling thread) when it is open on the source's database as the
// source's user; otherwise as ComprobarDatos.
QUORVEX_EXPORTA void ComprobarDatosEnConexion(const char* fuente, const char* conexion, unsigned char modo, bool interactivo,
                                              void* /*aplicacion*/)
{
    comprobar(fuente, conexion ? conexion : "", modo, interactivo);
}

QUORVEX_EXPORTA bool FormularioCrearDSN(const char* fuente)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    quorvex::FormularioDSN f(QString::fromUtf8(fuente));
    if (f.exec() != QDialog::Accepted)
        return false;
    QString error;
    const bool cambiado = f.guardar(error);
    if (!error.isEmpty())
        QMessageBox::critical(nullptr, f.windowTitle(), error);
    return cambiado;
}

QUORVEX_EXPORTA const char* QuorvexInforme() { return g_informe.constData(); }
