// A client another desk is changing: the clients window's save waits a few
// seconds at most, tells the operator in words, keeps nothing of the save,
// and saves once the other desk is done.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/conexion.h"
#include "shared/espera_bloqueos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/esperar.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class PruebaClientesBloqueo : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        dirAntes_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QStringLiteral("/");
        perfil_acceso = 0;
    }
    void TearDown() override
    {
        soltar();
        dir_aplicacion = dirAntes_;
        PruebaMaestros::TearDown();
    }
    // Another desk: its own connection on a thread of its own changes the
    // client's row and keeps its transaction open until let go (or a
    // minute has passed, so that a save that waits for ever still ends).
    void retener(int codigo)
    {
        hilo_ = std::thread([this, codigo] {
            const QString nombre = QStringLiteral("otro_puesto");
            {
                QString error;
                if (AbrirConexionFB(nombre, ruta_, error)) {
                    QSqlDatabase d = QSqlDatabase::database(nombre, false);
                    Transaccion t(d);
                    Ejecutar(d, QStringLiteral("update clients set tel1 = '999' where code = ?"), {codigo});
                    retenido_ = true;
                    prueba::EsperarCondicion([this] { return soltar_.load(); }, 60000);
                }
            }
            QuitarConexion(nombre);
            retenido_ = false;
        });
        ASSERT_TRUE(prueba::EsperarCondicion([this] { return retenido_.load(); }));
    }
    void soltar()
    {
        soltar_ = true;
        if (hilo_.joinable())
            hilo_.join();
    }
    QStringList registro() const
    {
        QFile f(tmp_.path() + QStringLiteral("/regcli.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    QString dirAntes_;
    std::thread hilo_;
    std::atomic<bool> retenido_{false};
    std::atomic<bool> soltar_{false};
};

TEST_F(PruebaClientesBloqueo, ConfirmarSobreUnClienteQueOtroPuestoCambiaAvisaYNoGuardaNada)
{
    cliente(7, QStringLiteral("Beta"));
    TFormClientes f(db());
    f.AbrirClientes();
    ASSERT_TRUE(f.MoverACliente(7));
    // A new name and the client disabled: the row, its date and a log line.
    f.e_name->setText(QStringLiteral("Beta Nueva"));
    emit f.e_name->textEdited(f.e_name->text());
    f.c_disabled->click();
    ASSERT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);
    dialogos().mensajes.clear();

    retener(7);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(f.Grabar());
    const qint64 ms = t.elapsed();
    // Told within the wait (with room for a loaded machine), not when the
    // other desk let go.
    EXPECT_TRUE(retenido_.load()) << "the save waited until the other desk let go";
    EXPECT_LT(ms, (kEsperaBloqueoS + 30) * 1000);
    EXPECT_EQ(textos(), QStringList{TextoConflictoBloqueo()});
    // Nothing of the save: neither the row, nor its date, nor the log line.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where code = 7 and name = 'Beta' and disabled = 'F' "
                                    "and disdate is null")),
              1);
    EXPECT_TRUE(registro().isEmpty()) << registro().join(QLatin1Char('|')).toStdString();
    // What the operator typed is still there to save again.
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);
    EXPECT_EQ(f.e_name->text(), QStringLiteral("Beta Nueva"));

    soltar();
    dialogos().mensajes.clear();
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where code = 7 and name = 'Beta Nueva' and disabled = 'T' "
                                    "and disdate is not null")),
              1);
    ASSERT_EQ(registro().size(), 1);
    EXPECT_TRUE(registro().first().contains(QStringLiteral("Baja: 7 - Beta Nueva")));
    EXPECT_FALSE(textos().contains(TextoConflictoBloqueo()));
}

}  // namespace
