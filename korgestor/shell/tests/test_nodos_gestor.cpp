// The node texts and images of the main window's trees and the clients
// filter statement, without a window.
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "shared/tiempo.h"

#include <gtest/gtest.h>

namespace gestor {

// One table drives every case: each row is built into a node for the same number and name, and the
// resulting text and image are compared with the row's last two fields.
TEST(NodosGestor, TelefonosSegunPapelYEdicion)
{
    struct Caso {
        // The rows fill these five flags by position, in the order NodoTelefono takes them. All
        // are bool, so a swapped pair would still compile and quietly test another role.
        bool contact, advice, info, initial, brenvia;
        const char* texto;
        int imagen;
    };
    // The initial flag replaces the contact tag instead of adding one, and a phone with no role
    // gets no tag and the plain inactive image.
    const Caso casos[] = {
        {false, false, false, false, true, "600 (Casa)", kImgClienteInactivo},
        {true, false, false, false, true, "600 (Casa) [CONTACTO]", kImgTelContacto},
        {true, false, false, true, true, "600 (Casa) [INICIAL]", kImgTelInicial},
        // Oltamar has no initial contacts: always a plain contact.
        {true, false, false, true, false, "600 (Casa) [CONTACTO]", kImgTelContacto},
        {false, true, false, false, true, "600 (Casa) [ALERTA]", kImgTelAlerta},
        // The last role that applies gives the image; every role its tag.
        {true, true, true, false, true, "600 (Casa) [CONTACTO] [ALERTA] [INFORMACION]", kImgTelInformacion},
        {true, true, false, true, true, "600 (Casa) [INICIAL] [ALERTA]", kImgTelAlerta},
    };
    for (const Caso& c : casos) {
        const NodoArbol n = NodoTelefono("600", "Casa", c.contact, c.advice, c.info, c.initial, c.brenvia);
        EXPECT_EQ(n.texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(n.imagen, c.imagen) << c.texto;
    }
}

TEST(NodosGestor, ClientesServiciosYEnCurso)
{
    // The client node puts the branch code in capitals, while the running service's node further
    // down keeps "b1-10" as given.
    EXPECT_EQ(NodoCliente("Alfa", "b1-10", false, kFiltroTodos).texto, "Alfa [B1-10]");
    EXPECT_EQ(NodoCliente("Alfa", "", false, kFiltroTodos).texto, "Alfa");
    // An active client keeps its active image even under the inactive filter; for an inactive one
    // the filter decides the image.
    EXPECT_EQ(NodoCliente("Alfa", "", true, kFiltroInactivos).imagen, kImgClienteActivo);
    EXPECT_EQ(NodoCliente("Alfa", "", false, kFiltroActivos).imagen, kImgClienteFiltroActivos);
    EXPECT_EQ(NodoCliente("Alfa", "", false, kFiltroInactivos).imagen, kImgClienteInactivo);

    // Weekday 2 with a null date makes a weekly service, and the 15 seconds of the end time are
    // left out of the text.
    const NodoArbol semanal = NodoServicio("Ronda", 2, {}, QTime(8, 0), QTime(21, 30, 15), true);
    EXPECT_EQ(semanal.texto, "Ronda: " + NombreDiaSemanaGestor(2) + " de 08:00 a 21:30");
    EXPECT_EQ(semanal.imagen, kImgServicioActivo);
    // A one-date service shows its date and short weekday (5 March 2026 is a Thursday).
    const NodoArbol puntual = NodoServicio("Feria", 0, QDate(2026, 3, 5), QTime(22, 0), QTime(6, 0), false);
    EXPECT_EQ(puntual.texto, "Feria: 05/03/26, " + NombreDiaCorto(4) + " de 22:00 a 06:00");
    EXPECT_EQ(puntual.imagen, kImgClienteInactivo);

    EXPECT_EQ(NodoServicioDia("Ronda", QTime(8, 0), QTime(9, 5), false).texto, "Ronda: 08:00 -> 09:05");
    EXPECT_EQ(NodoDiaSemana("Lunes").imagen, kImgDiaSemana);
    const NodoArbol ahora = NodoServicioAhora("Ronda", "Alfa", "b1-10");
    EXPECT_EQ(ahora.texto, "Ronda en cliente Alfa [b1-10]");
    EXPECT_EQ(ahora.imagen, kImgServicioActivo);
}

TEST(NodosGestor, FiltroLlevaLosValoresEnlazados)
{
    FiltroClientes f;
    f.brenvia = true;
    f.indiceDelegacion = 2;
    f.delegacion = "O'K";
    f.zona = "Norte'; drop table clients; --";
    // The office is bound first with a dash added, "O'K" becoming "O'K-", then the zone; the order
    // of the values has to follow the statement's placeholders.
    const ConsultaSQL c = SqlFiltrarClientes(f);
    EXPECT_FALSE(c.sql.contains("O'K"));
    EXPECT_FALSE(c.sql.contains("Norte"));
    EXPECT_TRUE(c.sql.contains("and isgroup = 'F'"));
    EXPECT_EQ(c.valores, (QVariantList{"O'K-", "Norte'; drop table clients; --"}));

    FiltroClientes o;
    // Index 1 is the local clients entry: it becomes a fixed null test and binds nothing, so "X1"
    // is the sole value.
    o.indiceDelegacion = 1;
    o.codalt = "X1";
    const ConsultaSQL co = SqlFiltrarClientes(o);
    EXPECT_TRUE(co.sql.contains("and (brcode is null)"));
    EXPECT_FALSE(co.sql.contains("isgroup"));
    EXPECT_EQ(co.valores, QVariantList{"X1"});
}

TEST(NodosGestor, FormatosDeCampo)
{
    // The field holds hours but the formatter takes a fraction of a day: 1.5 / 24 = 0.0625.
    // Numeric text is converted too, and other text comes back unchanged.
    EXPECT_EQ(FormatearCampoHHMM(1.5), formato_hhmm(1.5 / 24));
    EXPECT_EQ(FormatearCampoHHMMSS(QVariant("2.25")), ::formato_hhmmss(2.25 / 24));
    EXPECT_EQ(FormatearCampoHHMM(QVariant("abc")), "abc");
    for (const char* si : {"t", "T", "true", "TRUE"})
        EXPECT_EQ(FormatearCampoSiNo(QString(si)), "Si") << si;
    for (const char* no : {"f", "", "1", "si"})
        EXPECT_EQ(FormatearCampoSiNo(QString(no)), "No") << no;
}

TEST(NodosGestor, DelegacionesUnaPorOficina)
{
    QStringList l{"(Todas)", "(Solo clientes locales)"};
    // The office is the part before the dash, so B1-10 and B1-22 give a single B1, while D9,
    // having no dash, goes in whole.
    AnadirDelegaciones(l, {"B1-10", "B1-22", "C7-3", "D9"});
    EXPECT_EQ(l, (QStringList{"(Todas)", "(Solo clientes locales)", "B1", "C7", "D9"}));
}

}  // namespace gestor
