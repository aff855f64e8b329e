// A child process that does at a server's return what each program does: its
// main connection, kept by a link watch that asks the attachment every
// 200 ms and tries again every 100 ms once it is lost, so that several of
// them reconnect within the same moment. Started as
//   kor_hijo_vigia <database> <folder>
// with its error log in <folder>, it prints one line per event on its
// standard output: "conectado" once, then "perdida" and "recuperada" as its
// watch tells them, and "caja <text>" for any message box the program would
// have opened (answered at once, so the child never waits on one). It ends
// when its standard input does.
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/vigia_conexion.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

void vig_Linea(const QString& texto)
{
    QString l = texto;
    l.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray b = (l + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

class CajasImpresas : public ServicioDialogos {
public:
    int mensaje(QWidget*, const QString&, const QString& texto, IconoMensaje, BotonesMensaje botones, int porDefecto) override
    {
        vig_Linea(QStringLiteral("caja ") + texto);
        return BotonPorDefecto(botones, porDefecto);
    }
    int ejecutar(QDialog& dialogo) override
    {
        vig_Linea(QStringLiteral("caja ") + dialogo.objectName());
        return QDialog::Rejected;
    }
    bool pedirTexto(QWidget*, const QString&, const QString& etiqueta, QString&, bool) override
    {
        vig_Linea(QStringLiteral("caja ") + etiqueta);
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        vig_Linea(QStringLiteral("error uso: kor_hijo_vigia <base de datos> <carpeta>"));
        return 2;
    }
    const QString ruta = QString::fromLocal8Bit(argv[1]);
    dir_temp = QString::fromLocal8Bit(argv[2]) + QLatin1Char('/');
    CajasImpresas cajas;
    ServicioDialogos::instalar(&cajas);

    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        vig_Linea(QStringLiteral("error ") + error);
        return 1;
    }
    TVigiaConexion vigia(kConexionPrincipal, 200, 100);
    QObject::connect(&vigia, &TVigiaConexion::perdida, [] { vig_Linea(QStringLiteral("perdida")); });
    QObject::connect(&vigia, &TVigiaConexion::recuperada, [] { vig_Linea(QStringLiteral("recuperada")); });
    QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&entrada, &QSocketNotifier::activated, [&] {
        char b[256];
        if (::read(STDIN_FILENO, b, sizeof b) <= 0)
            app.quit();
    });
    vig_Linea(QStringLiteral("conectado"));
    const int r = app.exec();
    ServicioDialogos::instalar(nullptr);
    return r;
}
