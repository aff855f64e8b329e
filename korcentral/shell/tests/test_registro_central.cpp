// The program as it starts: the registrations of the real start-up and the
// real main window on a real database; every button, menu entry and event
// action the operator can reach is pressed once (dialogs answered by the
// scripted service) and none of them may answer that it is not available.
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/tests/tick_prueba.h"

#include "korcentral/core/eventos.h"
#include "korcentral/gsm/form_detalle.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/shell/panel_terminales.h"
#include "korcentral/shell/registro_central.h"
#include "shared/estado.h"
#include "tests/support/abridor_grabador.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace central {

namespace {

// The real window; only the worker threads stay off (they are no part of
// what the operator presses, and would change the rows under the test).
class VentanaPrograma : public TFormMain {
protected:
    void ArrancarPararHilos() override {}
    void PararHilos() override {}
};

const QString kNoDisponible = QStringLiteral("No disponible todavía");

class ProgramaRegistrado : public ConsolaBase {
protected:
    void TearDown() override
    {
        programa_.reset();
        dir_aplicacion = dirAntes_;
        ConsolaBase::TearDown();
    }
    std::unique_ptr<VentanaPrograma> programa_;
    QString dirAntes_ = dir_aplicacion;
};

TEST_F(ProgramaRegistrado, NingunaAccionDeLaConsolaRespondeNoDisponible)
{
    base(true);
    servicio({.codigo = 1, .nombre = QStringLiteral("Ronda norte"), .cliente = QStringLiteral("Cliente A")});
    control(1, 1);
    // No sibling program beside this one: the launchers say so instead of
    // starting anything.
    dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
    QDir().mkpath(dir_aplicacion);
    dir_export = tmp_.path() + QStringLiteral("/Export/");

    RegistrarVentanasCentral(tmp_.path() + QStringLiteral("/korcentral.ini"));
    programa_ = std::make_unique<VentanaPrograma>();
    TFormMain& w = *programa_;
    TickCompleto(w);
    ASSERT_TRUE(w.conectado);
    ASSERT_TRUE(w.config_ok);
    // An account that passed its test (its server refuses: nothing leaves).
    auto cuentaProbada = [] {
        ajustes_central.tipoemail = 0;
        ajustes_central.smtp_ok = true;
        ajustes_central.smtp_servidor = QStringLiteral("127.0.0.1");
        ajustes_central.smtp_puerto = QStringLiteral("1");
        ajustes_central.smtp_cuenta = QStringLiteral("central@ejemplo.es");
        PublicarAjustes();
    };
    cuentaProbada();
    w.NuevoEventoMain(1, 1, TipoEvento::Inicio, QStringLiteral("Evento de prueba"));
    w.consola_servicios->FiltrarServiciosPant();
    w.vista_eventos->ActualizarEventos();
    w.show();

    auto& d = DialogosGuionados::instancia();
    AbridorGrabador::instancia().limpiar();
    // A window that blocks in a loop of its own (outside the dialog service)
    // is closed and counted as a fault.
    QStringList bloqueadas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&bloqueadas] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            bloqueadas << m->objectName();
            if (auto* dlg = qobject_cast<QDialog*>(m))
                dlg->reject();
            else
                m->close();
        }
    });
    vigia.start(500);

    QStringList respuestas;
    auto pulsar = [&](const QString& nombre, const std::function<void()>& accion) {
        d.limpiar();
        const QWidgetList antes = QApplication::topLevelWidgets();
        accion();
        QCoreApplication::processEvents();
        for (const auto& m : std::as_const(d.mensajes))
            if (m.texto.contains(kNoDisponible))
                respuestas << nombre;
        // What the press opened is closed again, so the next one starts clean.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != &w && t->isVisible() && !antes.contains(t))
                t->close();
    };

    // Buttons of the main window and its panels ("Salir" would end it).
    const auto botones = w.findChildren<QPushButton*>();
    for (QPushButton* b : botones) {
        if (b == w.BSalir || !b->isEnabled())
            continue;
        // The service grid and the events list keep a current row.
        if (w.consola_servicios->FilasVisibles() > 0 && !w.consola_servicios->HayFilaActual())
            w.consola_servicios->SeleccionarServicio(1);
        pulsar(b->objectName(), [b] { b->click(); });
    }
    // Every entry of every menu of the window.
    const auto menus = w.findChildren<QMenu*>();
    int entradas = 0;
    for (QMenu* menu : menus) {
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || a->menu() || !a->isEnabled())
                continue;
            ++entradas;
            w.consola_servicios->SeleccionarServicio(1);
            pulsar(a->objectName().isEmpty() ? a->text() : a->objectName(), [a] { a->trigger(); });
        }
    }
    EXPECT_GT(entradas, 10);

    // The GSM detail window's report goes to the e-mail sender of the program
    // (the settings as the wizard left them, with the tested account).
    cuentaProbada();
    ASSERT_TRUE(ConfigEmailOk());
    TModem modem(0, QStringLiteral("COM9"));
    auto* detalle = new TFormDetalle;
    detalle->AsignarTerminal(&modem);
    detalle->show();
    d.limpiar();
    d.guiones << [](QDialog& dlg) {
        auto* e = dlg.findChild<QLineEdit*>();
        if (!e)
            return int(QDialog::Rejected);
        e->setText(QStringLiteral("soporte@ejemplo.es"));
        return int(QDialog::Accepted);
    } << [](QDialog& dlg) {
        if (auto* e = dlg.findChild<QLineEdit*>(QStringLiteral("Edit_empresa")))
            e->setText(QStringLiteral("Vigilancias Norte"));
        return int(QDialog::Accepted);
    };
    detalle->BInforme->click();
    ASSERT_FALSE(d.mensajes.isEmpty()) << d.dialogosEjecutados.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(d.ultimoTexto().contains(kNoDisponible));
    EXPECT_TRUE(d.ultimoTexto().startsWith(QStringLiteral("No se ha podido enviar el email"))) << d.ultimoTexto().toStdString();
    detalle->close();
    delete detalle;

    vigia.stop();
    EXPECT_TRUE(respuestas.isEmpty()) << respuestas.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(bloqueadas.isEmpty()) << bloqueadas.join(QStringLiteral(", ")).toStdString();
    AbridorGrabador::instancia().limpiar();
}

}  // namespace

}  // namespace central
