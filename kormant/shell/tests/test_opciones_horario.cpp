// "Control horario" as KorMant's side bar reaches it once the presence
// windows are registered, as the program does at start-up: the information
// window, then the schedule window, whose first showing asks for the filter
// and runs the schedule analysis over a real database; "Detener" stops a
// long analysis and no tree is opened.
#include "kormant/presence/filtro_horario.h"
#include "kormant/presence/form_horarios.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/bd_local.h"
#include "shared/escritor_lecturas.h"
#include "tests/support/datos_presencia.h"

#include <QDateEdit>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

class OpcionesHorario : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        if (HasFatalFailure())
            return;
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
    }
    void TearDown() override
    {
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        PruebaShell::TearDown();
    }
    QString tempAntes_;
};

TEST_F(OpcionesHorario, ControlHorarioMuestraLaInformacionYDetenerParaElAnalisis)
{
    // Ten guards carrying points, four clients with readers, twenty days of
    // four readings a guard-day.
    prueba::OpcionesDatosPresencia o;
    o.desde = QDate(2026, 3, 2);
    o.dias = 20;
    o.operarios = 10;
    o.traslados = false;
    o.contratos = false;
    prueba::DatosPresencia datos;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, datos, error, false)) << error.toStdString();
    sql(QStringLiteral("delete from assigns"));
    for (int i = 0; i < datos.operarios.size(); ++i)
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, datos.operarios[i], QDate(2026, 1, 1), 0, 40000 + i));
    for (int i = 0; i < datos.clientes.size(); ++i)
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), datos.clientes[i], 0, QDate(2026, 1, 1), 700 + i, 0));
    {
        EscritorLecturas escritor(DestinoDeConexion(db()));
        FilaLectura f;
        f.series = datos.serie;
        for (int dia = 0; dia < o.dias; ++dia)
            for (int g = 0; g < datos.operarios.size(); ++g)
                for (int k = 0; k < 4; ++k) {
                    f.reader = 700 + (g + k / 2) % int(datos.clientes.size());
                    f.button = 40000 + g;
                    f.localdatetime = f.datetime = QDateTime(o.desde.addDays(dia), QTime(7 + 3 * k, g));
                    f.rorder = 1;
                    ASSERT_TRUE(escritor.Escribir(f, error)) << error.toStdString();
                }
        ASSERT_TRUE(escritor.Confirmar(error)) << error.toStdString();
    }

    RegistrarVentanasPresencia();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    const QString opcion = QStringLiteral("Control horario");
    ASSERT_TRUE(v->OutlookBar->opcionDisponible(opcion));

    TResumenHorario resumen;
    bool arbolesAbiertos = true, detenerActivo = false;
    int mensajesDuranteAnalisis = -1;
    dialogos().dialogosEjecutados.clear();
    // The information window.
    dialogos().guiones << [](QDialog&) { return int(QDialog::Accepted); };
    // The schedule window: shown, it asks for the filter and analyses; a
    // watcher presses "Detener" once a tenth of the readings is walked.
    dialogos().guiones << [&](QDialog& d) {
        auto& w = static_cast<TFormHorarios&>(d);
        QTimer vigia;
        vigia.setInterval(1);
        QObject::connect(&vigia, &QTimer::timeout, &w, [&] {
            if (w.Analizando() && w.progreso->value() >= 10 && w.BDetener->isEnabled()) {
                detenerActivo = true;
                mensajesDuranteAnalisis = int(dialogos().mensajes.size());
                w.BDetener->click();
                vigia.stop();
            }
        });
        vigia.start();
        w.show();
        for (int i = 0; i < 500 && (mensajesDuranteAnalisis < 0 || w.Analizando()); ++i)
            QTest::qWait(20);
        QTest::qWait(50);
        resumen = w.UltimoResumen();
        arbolesAbiertos = w.modeloOper->abierto() || w.modeloCli->abierto() || w.modeloAlarmas->abierto();
        w.BSalir->click();
        return w.result();
    };
    // The filter: the generated days.
    dialogos().guiones << [&](QDialog& d) {
        auto& f = static_cast<TFormFiltroHorario&>(d);
        f.editfechaI->setDate(datos.desde);
        f.editfechaF->setDate(datos.hasta);
        return int(QDialog::Accepted);
    };
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados.mid(0, 3),
              (QStringList{QStringLiteral("FormInfoHorario"), QStringLiteral("FormHorarios"), QStringLiteral("FormFiltroHorario")}));
    EXPECT_TRUE(detenerActivo);
    EXPECT_EQ(resumen.resultado, TResultadoHorario::Detenido);
    EXPECT_GT(resumen.filas, 0);
    EXPECT_LT(resumen.filas, qint64(o.dias) * datos.operarios.size() * 4);
    EXPECT_FALSE(arbolesAbiertos);
    // Stopping says nothing.
    EXPECT_EQ(int(dialogos().mensajes.size()), mensajesDuranteAnalisis);
}
