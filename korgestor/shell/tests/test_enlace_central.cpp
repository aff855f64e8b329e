// The link to KorCentral: notices posted to listeners named after
// KorCentral's four window classes, and KorCentral started as a program (a
// stand-in that records its arguments).
#include "korgestor/shell/enlace_central.h"
#include "platform/mensajeria_local.h"
#include "shared/estado.h"
#include "tests/support/central_simulada.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace gestor {

TEST(EnlaceCentralGestor, AvisosALaConsolaYAlSupervisorDeLaEdicion)
{
    struct Caso {
        const char* tipodatos;
        const char* principal;
        const char* supervisor;
    };
    for (const Caso& c : {Caso{"KORSEC", "KOR-BRENFB", "KOR-BRENFBSUP"}, Caso{"KORMANT", "KOR-OLTFB", "KOR-OLTFBSUP"}}) {
        OyentesVentana oyentes(ClasesVentanaCentral());
        // The switching of one service: KorCentral is forced, then told to reload.
        ForzarProcesoControl(c.tipodatos);
        AvisarRefrescoControl(c.tipodatos);
        ASSERT_TRUE(oyentes.esperar(3)) << c.tipodatos;
        oyentes.esperar(4, 300);   // nothing more may come
        QList<quint32> principal = oyentes.de(c.principal);
        std::sort(principal.begin(), principal.end());
        EXPECT_EQ(principal, (QList<quint32>{MensajesVentana::WM_REFRESHDATA, MensajesVentana::WM_FORCEPROCESS}));
        EXPECT_EQ(oyentes.de(c.supervisor), QList<quint32>{MensajesVentana::WM_REFRESHDATA});
        EXPECT_EQ(oyentes.recibidos.size(), 3);
        for (const auto& r : oyentes.recibidos)
            EXPECT_EQ(r.wparam, 0);
    }
    // Without KorCentral the notices are skipped quietly.
    DialogosGuionados::instancia().limpiar();
    AvisarRefrescoControl("KORSEC");
    ForzarProcesoControl("KORSEC");
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

TEST(EnlaceCentralGestor, ClasesPorEdicion)
{
    EXPECT_EQ(ClaseVentanaCentral("KORSEC", false), "KOR-BRENFB");
    EXPECT_EQ(ClaseVentanaCentral("korsec", true), "KOR-BRENFBSUP");
    EXPECT_EQ(ClaseVentanaCentral("KORMANT", false), "KOR-OLTFB");
    EXPECT_EQ(ClaseVentanaCentral("", true), "KOR-OLTFBSUP");
}

TEST(EnlaceCentralGestor, AbrirProgramaControl)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString antesAplicacion = dir_aplicacion, antesFabricante = dir_fabricante;
    dir_aplicacion = tmp.path() + "/bin/";
    dir_fabricante = tmp.path() + "/Korvanel/";
    QDir().mkpath(dir_aplicacion);
    QDir().mkpath(dir_fabricante + "Dornath");
    auto& d = DialogosGuionados::instancia();
    d.limpiar();

    // Oltamar with no program beside KorGestor nor in the installation folder.
    AbrirProgramaControl("KORMANT");
    EXPECT_EQ(d.ultimoTexto(), "El programa Oltamar no está instalado.\r\rEjecute de nuevo la instalación.");

    // Installed only in the maker's folder.
    EscribirCentralSimulada(dir_fabricante + "Dornath", "oltamar", tmp.path() + "/oltamar.txt");
    AbrirProgramaControl("KORMANT");
    EXPECT_EQ(LeerRegistroCentral(tmp.path() + "/oltamar.txt"), QStringList{"/p=KORMANT"});

    // Brenvia beside KorGestor wins over the installation folder.
    EscribirCentralSimulada(dir_aplicacion, "brenvia", tmp.path() + "/junto.txt");
    QDir().mkpath(dir_fabricante + "Quellix");
    EscribirCentralSimulada(dir_fabricante + "Quellix", "brenvia", tmp.path() + "/instalado.txt");
    d.limpiar();
    AbrirProgramaControl("KORSEC");
    EXPECT_EQ(LeerRegistroCentral(tmp.path() + "/junto.txt"), QStringList{"/p=KORSEC"});
    EXPECT_FALSE(QFile::exists(tmp.path() + "/instalado.txt"));
    EXPECT_TRUE(d.mensajes.isEmpty());

    dir_aplicacion = antesAplicacion;
    dir_fabricante = antesFabricante;
}

}  // namespace gestor
