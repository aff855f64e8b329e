// KorGestor's start-up makes its hour fields take a time typed right after
// one click, as KorMant's and KorCentral's fields do: the Oltamar wizard's
// hours and the Brenvia wizard's "Inicio" and "Fin" on a real database, each
// keeping the four digits typed whatever the hour beside it, and what the
// wizard hands over to be saved keeping them too.
#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "korgestor/shell/registro_gestor.h"
#include "korgestor/shell/servicios_gestor.h"
#include "korgestor/shell/servicios_gestor_ol.h"
#include "tests/support/campos_hora_prueba.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimeEdit>

namespace gestor {
namespace {

class CamposHoraGestor : public BaseServicios, public ::testing::Test {
protected:
    void SetUp() override { RegistrarVentanasGestor(); }
    void TearDown() override { CerrarBase(); }
};

// The Oltamar wizard shown on its page of hours.
void MostrarHorario(TFormServicioOL& f)
{
    f.show();
    f.IrAPagina(TFormServicioOL::PagHorario);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
}

TEST_F(CamposHoraGestor, LaHoraInicialTomaLoEscritoTrasUnClic)
{
    {
        AbrirBase(quorvex::M);
        TFormServicioOL f;
        MostrarHorario(f);
        f.hora_ini->setTime(QTime(0, 0));
        prueba::ClicYEscribirHora(f.hora_ini, QStringLiteral("2200"));
        EXPECT_EQ(f.hora_ini->time(), QTime(22, 0));
        CerrarBase();
    }
    AbrirBase(quorvex::S);
    TFormServicioBR f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.hora_ini->setTime(QTime(0, 0));
    prueba::ClicYEscribirHora(f.hora_ini, QStringLiteral("2200"));
    EXPECT_EQ(f.hora_ini->time(), QTime(22, 0));
}

// A start and an end typed one after the other, each after a click past the
// field's text, the end starting from a time on either side of the start (so
// that the end's day changes while it is being typed, one way or the other).
struct CasoHoras {
    const char* inicio;
    const char* fin;
    QTime finAntes;
};

QList<CasoHoras> CasosHoras()
{
    QList<CasoHoras> casos;
    for (const char* inicio : {"2000", "2200", "2330"})
        for (const char* fin : {"2359", "0130", "0010", "0000", "2100"})
            for (const QTime antes : {QTime(6, 15), QTime(23, 45)})
                casos.append({inicio, fin, antes});
    // Day services: the end never falls on the next day.
    for (const char* fin : {"1745", "0930"})
        casos.append({"0800", fin, QTime(12, 20)});
    return casos;
}

QTime Hora(const char* cuatroCifras) { return QTime::fromString(QString::fromLatin1(cuatroCifras), QStringLiteral("HHmm")); }
std::string Texto(QDateTimeEdit* campo) { return prueba::TextoDelCampo(campo)->text().toStdString(); }
std::string HHmm(const QTime& t) { return t.toString(QStringLiteral("HH:mm")).toStdString(); }
std::string DiaHHmm(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString(); }

// Types `teclas` into `campo` as an operator does and checks that the field
// shows them while it still has the focus; Tab then ends the typing.
void Escribir(QDateTimeEdit* campo, const char* teclas)
{
    ASSERT_TRUE(prueba::ClicTrasElTextoYEscribir(campo, QString::fromLatin1(teclas))) << "no blank past the text";
    ASSERT_TRUE(campo->hasFocus());
    EXPECT_EQ(Texto(campo), HHmm(Hora(teclas))) << "while typing " << teclas;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(campo->hasFocus());
}

std::string Nombre(const CasoHoras& c)
{
    return std::string(c.inicio) + " → " + c.fin + " (desde " + HHmm(c.finAntes) + ")";
}

// Types every case's start and end into the wizard and checks the window:
// both hours as typed, the end on the next day exactly when it is earlier
// than the start; then `guardado` checks what the wizard hands over to be
// saved.
template <typename Asistente, typename Guardado>
void EscribirCadaVentana(Asistente& f, Guardado guardado)
{
    for (const CasoHoras& c : CasosHoras()) {
        SCOPED_TRACE(Nombre(c));
        f.hora_ini->setTime(QTime(12, 0));
        f.hora_fin->setTime(c.finAntes);
        Escribir(f.hora_ini, c.inicio);
        Escribir(f.hora_fin, c.fin);
        const QTime inicio = Hora(c.inicio), fin = Hora(c.fin);
        const bool cruza = fin < inicio;
        EXPECT_EQ(Texto(f.hora_ini), HHmm(inicio));
        EXPECT_EQ(Texto(f.hora_fin), HHmm(fin));
        EXPECT_EQ(DiaHHmm(f.hora_fin->dateTime()), DiaHHmm(QDateTime(f.hora_ini->date().addDays(cruza ? 1 : 0), fin)));
        EXPECT_EQ(qRound(f.LongitudVentana() * 1440), (cruza ? 1440 : 0) + (fin.msecsSinceStartOfDay() - inicio.msecsSinceStartOfDay()) / 60000);
        const DefinicionServicio d = guardado(cruza);
        EXPECT_EQ(HHmm(d.hini), HHmm(inicio));
        EXPECT_EQ(HHmm(d.hend), HHmm(fin));
    }
}

TEST_F(CamposHoraGestor, LasHorasDelAsistenteOltamarSeGuardanComoSeEscriben)
{
    AbrirBase(quorvex::M);
    TFormServicioOL f;
    MostrarHorario(f);
    EscribirCadaVentana(f, [&f](bool) { return DefinicionDesdeAsistenteOL(f, {}); });
}

// The limit and the duration beside the window: a half-typed end does not
// cut them, and each takes its own typed hour, on the next day when the
// window crosses midnight.
TEST_F(CamposHoraGestor, LaHoraLimiteYLaDuracionOltamarNoSeRecortanAMedioEscribir)
{
    AbrirBase(quorvex::M);
    TFormServicioOL f;
    f.check_hl->setChecked(true);
    f.Check_duracion->setChecked(true);
    MostrarHorario(f);
    const QDate hoy = f.hora_ini->date();

    // 08:00 to 20:00 with a limit at 15:30 and 1:45 expected; the end typed
    // 15:45 passes through 15:20 (its old minutes) on the way.
    f.hora_ini->setTime(QTime(8, 0));
    f.hora_fin->setTime(QTime(20, 20));
    f.hora_limite->setTime(QTime(15, 30));
    f.duracion->setTime(QTime(1, 45));
    Escribir(f.hora_fin, "1545");
    EXPECT_EQ(HHmm(f.hora_fin->time()), "15:45");
    EXPECT_EQ(HHmm(f.hora_limite->time()), "15:30");
    EXPECT_EQ(HHmm(f.duracion->time()), "01:45");

    // Typing into the limit and the duration themselves.
    f.IrAPagina(TFormServicioOL::PagPresencia);
    QCoreApplication::sendPostedEvents();   // the page's layout
    struct Caso {
        QTime inicio, fin, limiteAntes;
        const char* limite;
        QDate dia;
    };
    for (const Caso& c : {Caso{QTime(22, 0), QTime(6, 0), QTime(1, 0), "2330", hoy},
                          Caso{QTime(22, 0), QTime(6, 0), QTime(23, 0), "0145", hoy.addDays(1)},
                          Caso{QTime(8, 0), QTime(18, 0), QTime(17, 50), "0930", hoy}}) {
        SCOPED_TRACE(c.limite);
        f.hora_ini->setTime(c.inicio);
        f.hora_fin->setTime(c.fin);
        f.hora_limite->setTime(c.limiteAntes);
        Escribir(f.hora_limite, c.limite);
        EXPECT_EQ(DiaHHmm(f.hora_limite->dateTime()), DiaHHmm(QDateTime(c.dia, Hora(c.limite))));
        EXPECT_EQ(HHmm(DefinicionDesdeAsistenteOL(f, {}).lh), HHmm(Hora(c.limite)));
    }
    // A window of 1:30: "0120" passes through 1:45 (its old minutes).
    f.hora_ini->setTime(QTime(8, 0));
    f.hora_fin->setTime(QTime(9, 30));
    f.duracion->setTime(QTime(0, 45));
    Escribir(f.duracion, "0120");
    EXPECT_EQ(HHmm(f.duracion->time()), "01:20");
    EXPECT_NEAR(DefinicionDesdeAsistenteOL(f, {}).elap, 80.0 / 60, 1e-9);
}

TEST_F(CamposHoraGestor, LasHorasDelAsistenteBrenviaSeGuardanComoSeEscriben)
{
    AbrirBase(quorvex::S);
    TFormServicioBR f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EscribirCadaVentana(f, [&f](bool cruza) {
        // The night flag and the duration follow the window.
        EXPECT_EQ(f.noche, cruza);
        EXPECT_EQ(f.duracion->time().msecsSinceStartOfDay() / 60000, qRound(f.LongitudVentana() * 1440));
        const DefinicionServicio d = DefinicionDesdeAsistenteBR(f, {});
        EXPECT_EQ(d.night, cruza);
        return d;
    });
}

}  // namespace
}  // namespace gestor
