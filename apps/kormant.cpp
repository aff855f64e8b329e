#include "kormant/shell/arranque.h"
#include "kormant/shell/form_principal.h"
#include "shared/estado.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kormant"));
    TFormPrincipal* principal = nullptr;
    PasosArranque pasos;
    pasos.crearVentanaPrincipal = [&principal] {
        principal = new TFormPrincipal;
        return principal;
    };
    pasos.leerNumeroSerie = [&principal] {
        if (principal)
            principal->MostrarEstado();
    };
    pasos.cerrarTodo = [&principal] {
        delete principal;
        principal = nullptr;
    };
    const int r = EjecutarKorMant(pasos);
    delete principal;
    return r;
}
