// The start reads its settings on the data check's thread, with that thread's
// own attachment held over the check: the steps on the window thread take
// what was read there instead of reading the main connection again, and read
// there only what could not be read ahead, telling its failure as ever.
#include "kormant/core/control_acceso.h"
#include "kormant/core/red_kormant.h"
#include "kormant/readers/ajustes_web.h"
#include "kormant/shell/config_web.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "platform/archivo_ini.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"

#include <QFile>
#include <QSqlError>

#include <gtest/gtest.h>

#include <thread>

namespace {

class AjustesAdelantados : public PruebaShell {
protected:
    void TearDown() override
    {
        // Nothing read ahead and left untaken reaches the next test: a
        // closed connection leaves nothing to take.
        LeerAjustesArranque(QSqlDatabase());
        PruebaShell::TearDown();
    }
    // LeerAjustesArranque on a thread and a connection of its own, as the
    // start's data check runs it.
    void leerEnOtroHilo()
    {
        std::thread hilo([] {
            const QString nombre = QStringLiteral("ajustes-adelantados");
            {
                QSqlDatabase c = QSqlDatabase::cloneDatabase(kConexionPrincipal, nombre);
                ASSERT_TRUE(c.open()) << c.lastError().text().toStdString();
                LeerAjustesArranque(c);
            }
            QuitarConexion(nombre);
        });
        hilo.join();
    }
    int vecesAnotado(const QString& texto) const
    {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(f.readAll()).count(texto)) : 0;
    }
};

TEST_F(AjustesAdelantados, ElArranqueTomaLoLeidoEnOtroHiloUnaVez)
{
    sql(QStringLiteral("update configqx set dbackup = 12"));
    sql(QStringLiteral("update cacc set onoff = 'T', padm = ") + LiteralContrasena(QStringLiteral("jefe2024")));
    {
        ArchivoIni ini(RutaIniPrograma());
        ini.escribirBool(QStringLiteral("Formconfig"), QStringLiteral("Check_off_Checked"), true);
        ASSERT_TRUE(ini.guardar());
    }
    leerEnOtroHilo();
    // What the main connection would read now differs: the store shows what
    // was read ahead, so nothing was read again.
    sql(QStringLiteral("update configqx set dbackup = 20"));
    sql(QStringLiteral("update cacc set onoff = 'F'"));
    PrepararConfiguracion(nullptr);
    ASSERT_TRUE(LeerDatosCAccesoConfig());
    const TAjustesConfig& c = Configuracion();
    EXPECT_EQ(c.dias_copiaseg, 12);
    EXPECT_TRUE(c.check_acceso);
    EXPECT_EQ(c.pass_admin, QStringLiteral("jefe2024"));
    EXPECT_TRUE(c.Check_off) << "the computer's own values come with them";
    EXPECT_EQ(c.label_datos, ruta_) << "the labels name the database read";

    // Taken once: the next preparation reads the main connection.
    PrepararConfiguracion(nullptr);
    ASSERT_TRUE(LeerDatosCAccesoConfig());
    EXPECT_EQ(Configuracion().dias_copiaseg, 20);
    EXPECT_FALSE(Configuracion().check_acceso);
}

// Access settings that cannot be read ahead are read at their step on the
// main connection, whose failure stops the start as before; told once, not
// once per thread.
TEST_F(AjustesAdelantados, LoQueNoSePudoLeerSeLeeEnSuPasoYSeDiceAlli)
{
    sql(QStringLiteral("update configqx set dbackup = 12"));
    sql(QStringLiteral("update cacc set onoff = 'T'"));
    Ejecutar(db(), QStringLiteral("alter table cacc drop padm"));
    QFile::remove(RutaRegistroErrores());
    leerEnOtroHilo();
    EXPECT_EQ(vecesAnotado(QStringLiteral("Error en LeerDatosCAcceso")), 0) << "nothing told on the thread";
    PrepararConfiguracion(nullptr);
    EXPECT_EQ(Configuracion().dias_copiaseg, 12) << "the rest was read ahead";
    EXPECT_FALSE(LeerDatosCAccesoConfig());
    EXPECT_EQ(vecesAnotado(QStringLiteral("Error en LeerDatosCAcceso")), 1);
}

// The installation serial read ahead is what the start's step shows, taken
// once; one that could not be read ahead is read at that step, whose failure
// reaches its caller as before, and nothing is told on the thread.
TEST_F(AjustesAdelantados, ElNumeroDeSerieLeidoEnOtroHiloSeTomaUnaVez)
{
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();   // the window is created before connecting
    sql(QStringLiteral("update configqx set nserie = 'B456'"));
    leerEnOtroHilo();
    sql(QStringLiteral("update configqx set nserie = 'C789'"));
    v->LeerNumeroSerie();
    EXPECT_EQ(instalacion.nserie, QStringLiteral("B456"));
    EXPECT_EQ(v->Panel(2)->text(), QStringLiteral("Nº serie: B456"));
    v->LeerNumeroSerie();
    EXPECT_EQ(instalacion.nserie, QStringLiteral("C789")) << "taken once: later reads ask the database";

    try {
        sql(QStringLiteral("create or alter procedure getseries returns (rseries varchar(5)) as begin "
                           "rseries = 'X' || (1 / 0); suspend; end"));
    } catch (const ErrorBaseDatos& e) {
        FAIL() << e.texto().toStdString();
    }
    QFile::remove(RutaRegistroErrores());
    leerEnOtroHilo();
    EXPECT_EQ(vecesAnotado(QStringLiteral("getseries")), 0) << "nothing told on the thread";
    EXPECT_ANY_THROW(v->LeerNumeroSerie());
    EXPECT_EQ(v->Panel(2)->text(), QStringLiteral("Nº serie: "));
}

// The remote-server values likewise: the start's step takes what was read
// ahead, once; what could not be read ahead is read there and its failure
// told there, once.
TEST_F(AjustesAdelantados, LosDatosDelServidorRemotoLeidosEnOtroHiloSeTomanUnaVez)
{
    sql(QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'del1')"));
    sql(QStringLiteral("update configqx set m2mreads = 'T', m2mssl = 'T', codinst = 'MADR1'"));
    AjustesWeb() = AjustesWebKorMant();
    leerEnOtroHilo();
    sql(QStringLiteral("update br_config set m2mdcod = 'del2'"));
    sql(QStringLiteral("update configqx set m2mreads = 'F', m2mssl = 'F'"));
    LeerDatosM2MKorMant();
    const AjustesWebKorMant& w = AjustesWeb();
    EXPECT_EQ(w.m2m_cod_deleg, QStringLiteral("DEL1"));
    EXPECT_EQ(w.codigo_instalacion, QStringLiteral("MADR1"));
    EXPECT_TRUE(w.check_m2m_balizas);
    EXPECT_TRUE(w.check_m2m_ssl);
    EXPECT_EQ(w.m2m_servidor, AjustesWebKorMant().m2m_servidor) << "what the ini files hold is left alone";
    LeerDatosM2MKorMant();
    EXPECT_EQ(w.m2m_cod_deleg, QStringLiteral("DEL2")) << "taken once: later reads ask the database";
    EXPECT_FALSE(w.check_m2m_balizas);

    try {
        sql(QStringLiteral("alter table br_status drop gprsid"));
    } catch (const ErrorBaseDatos& e) {
        FAIL() << e.texto().toStdString();
    }
    QFile::remove(RutaRegistroErrores());
    leerEnOtroHilo();
    EXPECT_EQ(vecesAnotado(QStringLiteral("Error en LeerDatosM2M")), 0) << "nothing told on the thread";
    LeerDatosM2MKorMant();
    EXPECT_EQ(vecesAnotado(QStringLiteral("Error en LeerDatosM2M")), 1);
}

// The weekly version check's TLS flag likewise: the first check takes what
// was read ahead, once; a write of the flag in between drops it.
TEST_F(AjustesAdelantados, ElCifradoDeLaComprobacionDeVersionesLeidoEnOtroHiloSeTomaUnaVez)
{
    sql(QStringLiteral("update configqx set m2mssl = 'T'"));
    leerEnOtroHilo();
    sql(QStringLiteral("update configqx set m2mssl = 'F'"));
    EXPECT_TRUE(VersionesConSSL());
    EXPECT_FALSE(VersionesConSSL()) << "taken once: later checks ask the database";

    sql(QStringLiteral("update configqx set m2mssl = 'T'"));
    leerEnOtroHilo();
    AjustesWebKorMant w;
    w.check_m2m_ssl = false;
    GrabarDatosM2M(w);
    EXPECT_FALSE(VersionesConSSL()) << "the flag just written, not the one read ahead";
}

// The start's check holds an attachment of its own around the library's,
// on a database that was there and on one the check creates, and leaves it
// open for the thread that asked.
TEST_F(AjustesAdelantados, LaComprobacionDejaAbiertaLaConexionRetenida)
{
    const struct {
        const char* caso;
        bool existe;
    } casos[] = {{"una base que ya estaba", true}, {"una base que crea la comprobación", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString ruta = tmp_.path() + QStringLiteral("/retenida-%1.fdb").arg(c.existe);
        if (c.existe)
            prueba::CopiarBaseDatos(ruta);
        prueba::EscribirDSN(QStringLiteral("RETENIDA"), ruta);
        const QString nombre = QStringLiteral("retenida");
        const ComprobacionInicial r = ComprobarDatosInicial(QStringLiteral("RETENIDA"), nombre);
        EXPECT_TRUE(r.inalcanzable.isEmpty());
        EXPECT_EQ(r.destino, ruta);
        {
            QSqlDatabase retenida = QSqlDatabase::database(nombre, false);
            ASSERT_TRUE(retenida.isOpen()) << retenida.lastError().text().toStdString();
            EXPECT_EQ(ValorUnico(retenida, QStringLiteral("select count(*) from configqx")).toInt(), 1);
        }
        QuitarConexion(nombre);
    }
}

}  // namespace
