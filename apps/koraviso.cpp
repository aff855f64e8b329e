// KorAviso: one message box in a process of its own. A program whose window
// thread is held by the database cannot show a window; it starts this one
// with the caption and the text (lines separated by "\r", as in the
// programs' messages).
#include "platform/dialogos.h"
#include "shared/idioma_programa.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koraviso"));
    IniciarIdiomaPrograma();   // Spanish buttons whatever the computer's locale
    const QStringList argumentos = QCoreApplication::arguments();
    if (argumentos.size() < 3)
        return 2;
    QString texto = argumentos.at(2);
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ServicioDialogos::actual().mensaje(nullptr, argumentos.at(1), texto, IconoMensaje::Aviso, BotonesMensaje::Aceptar, 0);
    return 0;
}
