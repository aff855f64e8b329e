#include "platform/abridor_escritorio.h"

#include "platform/procesos.h"

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {
AbridorEscritorio* g_abridorInstalado = nullptr;

// The xdg-open processes still running, kept until they end: deleting one
// would kill it, and with it, on some desktops, the program it started. The
// list is never destroyed, so one still running when the program ends is
// left to run.
QList<QProcess*>& abridor_EnCurso()
{
    static auto* enCurso = new QList<QProcess*>;
    return *enCurso;
}

ResultadoApertura abridor_Resultado(int codigo, QProcess::ExitStatus estado)
{
    if (estado != QProcess::NormalExit)
        return ResultadoApertura::SinPrograma;
    switch (codigo) {
    case 0: return ResultadoApertura::Abierto;
    case 2: return ResultadoApertura::NoExiste;
    default: return ResultadoApertura::SinPrograma;   // 3: no method, 4: the program failed
    }
}
}  // namespace

AbridorEscritorio& AbridorEscritorio::actual()
{
    static AbridorXdg porDefecto;
    return g_abridorInstalado ? *g_abridorInstalado : porDefecto;
}

void AbridorEscritorio::instalar(AbridorEscritorio* abridor) { g_abridorInstalado = abridor; }

bool AbridorXdg::abrir(const QString& destino, AlAbrir alAbrir)
{
    if (destino.isEmpty())
        return false;
    // A name that begins with "-" would be read as an option.
    const QString argumento = destino.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + destino : destino;
    auto* proceso = new QProcess;
    PrepararProcesoHijo(*proceso);
    proceso->setProgram(QStringLiteral("xdg-open"));
    proceso->setArguments({argumento});
    proceso->setStandardInputFile(QProcess::nullDevice());
    proceso->setProcessChannelMode(QProcess::ForwardedChannels);
    proceso->start();
    // Starting (not running) is all that is waited for: a missing xdg-open
    // answers at once.
    if (!proceso->waitForStarted(10000)) {
        delete proceso;
        return false;
    }
    abridor_EnCurso() << proceso;
    // The answer goes out once, on a later turn of the event loop: never
    // from inside the process's signal.
    auto dicho = std::make_shared<bool>(false);
    auto decir = [alAbrir, dicho](ResultadoApertura r) {
        if (*dicho)
            return;
        *dicho = true;
        if (alAbrir && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [alAbrir, r] { alAbrir(r); }, Qt::QueuedConnection);
    };
    QObject::connect(proceso, &QProcess::finished, proceso, [proceso, decir](int codigo, QProcess::ExitStatus estado) {
        abridor_EnCurso().removeOne(proceso);
        decir(abridor_Resultado(codigo, estado));
        // Deleted on the next turn of whichever loop runs: a deferred delete
        // would wait for the loop that was running when it was started.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [proceso] { delete proceso; }, Qt::QueuedConnection);
    });
    QTimer::singleShot(esperaMs, proceso, [decir] { decir(ResultadoApertura::Abierto); });
    return true;
}

QString AbridorXdg::programaPara(const QString& tipoMime)
{
    if (tipoMime.isEmpty())
        return {};
    QString salida;
    if (EjecutarPrograma(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), tipoMime},
                         &salida, 5000)
        != 0)
        return {};
    return salida.trimmed();
}
