// Three programs on one server see it go and come back: each reconnects by
// itself within the same moment as the others, writes what a connection
// writes, and goes on watching, with no error and no box.
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPlazoVuelta = 300000;   // generous: the machine may be busy
constexpr int kProgramasVuelta = 3;
constexpr int kVueltasServidor = 3;

// A child with a program's main connection and its link watch
// (tests/support/hijo_vigia); its lines go to a file of its own.
class ProgramaVigilado {
public:
    ProgramaVigilado(const QString& carpeta, const QString& ruta) : carpeta_(carpeta)
    {
        QDir().mkpath(carpeta);
        proceso_.setProcessChannelMode(QProcess::MergedChannels);
        proceso_.setStandardOutputFile(carpeta + QStringLiteral("/salida.txt"));
        proceso_.start(prueba::CarpetaBuild() + QStringLiteral("/tests/kor_hijo_vigia"), {ruta, carpeta});
        proceso_.waitForStarted(kPlazoVuelta);
    }
    ~ProgramaVigilado()
    {
        proceso_.closeWriteChannel();
        if (!proceso_.waitForFinished(kPlazoVuelta))
            proceso_.kill();
        proceso_.waitForFinished(kPlazoVuelta);
    }
    QStringList lineas() const
    {
        QFile f(carpeta_ + QStringLiteral("/salida.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList r;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty())
                r << QString::fromUtf8(l);
        return r;
    }
    int veces(const QString& linea) const { return int(lineas().count(linea)); }
    // The program's error log, where a failure it does not show would go.
    QString registro() const
    {
        QFile f(carpeta_ + QStringLiteral("/kor_hijo_vigia_errores.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString carpeta_;
    QProcess proceso_;
};

TEST(VueltaServidor, TresProgramasReconectanALaVezSinErrorNiCajaYSiguenVigilando)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    std::vector<std::unique_ptr<ProgramaVigilado>> programas;
    for (int i = 0; i < kProgramasVuelta; ++i)
        programas.push_back(std::make_unique<ProgramaVigilado>(tmp.path() + QStringLiteral("/programa%1").arg(i), servidor.cadena(fichero)));
    const auto todos = [&](const QString& linea, int veces) {
        return prueba::EsperarCondicion(
            [&] {
                for (const auto& p : programas)
                    if (p->veces(linea) < veces)
                        return false;
                return true;
            },
            kPlazoVuelta);
    };
    const auto lineas = [&] {
        QString r;
        for (const auto& p : programas)
            r += p->lineas().join(QLatin1Char('|')) + QStringLiteral(" / ");
        return r.toStdString();
    };
    ASSERT_TRUE(todos(QStringLiteral("conectado"), 1)) << lineas();

    for (int vuelta = 1; vuelta <= kVueltasServidor; ++vuelta) {
        SCOPED_TRACE(vuelta);
        servidor.parar();
        ASSERT_TRUE(todos(QStringLiteral("perdida"), vuelta)) << lineas();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        ASSERT_TRUE(todos(QStringLiteral("recuperada"), vuelta)) << lineas();
    }
    // Still watching: the next cut is seen by every one.
    servidor.parar();
    EXPECT_TRUE(todos(QStringLiteral("perdida"), kVueltasServidor + 1)) << lineas();

    for (const auto& p : programas) {
        for (const QString& l : p->lineas())
            EXPECT_FALSE(l.startsWith(QLatin1String("caja")) || l.startsWith(QLatin1String("error"))) << l.toStdString();
        EXPECT_FALSE(p->registro().contains(QLatin1String("Error en"))) << p->registro().toStdString();
    }
}

}  // namespace
