// The presence and services reports over a private Firebird server behind a
// relay that can slow every packet: while they look clients and contract
// lines up, a progress window shows, the window's loop keeps turning, and
// "Cancelar" ends the read with no report shown.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/imprimir_presencia.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/tablas_trabajo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

const QDate kLecsrvDia(2026, 3, 2);

TFormLecturaInforme* lecsrv_LecturaEnCurso()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormLecturaInforme*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

}  // namespace

// Forty clients with an address, each with one presence and one contracted
// service in the work tables, so that the activity report with addresses
// and the services report each ask the server forty times.
class LecturaInformesServidor : public prueba::ConBaseDatos {
protected:
    static constexpr int kClientes = 40;
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        ASSERT_TRUE(AbrirBaseTemporal());
        CrearTablaPresPun();
        CrearTablaPresServicios();
        for (int i = 1; i <= kClientes; ++i) {
            const QDateTime ini(kLecsrvDia, QTime(6, 0).addSecs(i * 600));
            ASSERT_TRUE(EjecutarSqlTemporal(
                QStringLiteral("insert into pres_pun (operario, dia, fechahora, inicio, fin, presencia, cliente, nombrecliente, "
                               "nombreoperario, cont_servicios) values (1, ?, ?, ?, ?, ?, ?, ?, 'Ana Gómez', 1)"),
                {ValorFechaTrabajo(kLecsrvDia), ValorFechaHoraTrabajo(ini), ValorFechaHoraTrabajo(ini),
                 ValorFechaHoraTrabajo(ini.addSecs(300)), 300.0 / 86400.0, i, QStringLiteral("Cliente %1").arg(i)}));
            ASSERT_TRUE(EjecutarSqlTemporal(
                QStringLiteral("insert into pres_servicios (operario, fechahora, cliente, servicio, duracion, dia, nombreoperario, "
                               "nombrecliente, nombreservicio, fechahoraservicio, enviado, contrato) "
                               "values (1, ?, ?, 1, ?, ?, 'Ana Gómez', ?, 'Limpieza', ?, 0, ?)"),
                {ValorFechaHoraTrabajo(ini), i, 300.0 / 86400.0, ValorFechaTrabajo(kLecsrvDia), QStringLiteral("Cliente %1").arg(i),
                 ValorFechaHoraTrabajo(ini), i}));
        }
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        // The program's main connection, through the relay.
        QString error;
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta);
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, 120000, 500))
            << error.toStdString();
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into services (code, name) values (1, 'Limpieza')"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                    "insert into clients (code, name, address, city, disabled) "
                                    "values (:i, 'Cliente ' || :i, 'Calle ' || :i, 'Valencia', 'F'); "
                                    "insert into contracts (code, client, clientname, extcode, dini, dend, deadline, active, expired, renewed) "
                                    "values (:i, :i, 'x', 'C-' || :i, '2026-01-01', '2026-12-31', 30, 'T', 'F', 0); "
                                    "insert into contrdet (contract, service, duration, price, pricemode) values (:i, 1, 1, 20, 0); "
                                    "i = i + 1; end end")
                         .arg(kClientes));
        t.confirmar();
    }
    void TearDown() override
    {
        if (relevo_)
            relevo_->retrasar(0, 0);
        CerrarBaseTemporal();
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    static DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }

    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
};

// Once the report is asked for, the link slows down (every packet held back
// 0.4 to 0.6 s each way, a lookup takes a few round trips); once the read
// shows progress, and a few round trips later, "Cancelar" is pressed: the
// window never waits on the link, neither while the read goes on nor while
// it finishes the lookup it was in, and no report is shown. The relay slows
// itself at the round trip after "Aceptar", so that a read running ahead of
// a loaded window thread cannot end on the quick link before it is seen.
TEST_F(LecturaInformesServidor, UnEnlaceLentoNoDetieneLaVentanaYCancelarTermina)
{
    const struct {
        const char* nombre;
        const char* tipo;
    } casos[] = {{"activity with addresses", "tipo_listado_0"}, {"services by client", "tipo_listado_3"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        relevo_->retrasar(0, 0);
        dialogos().limpiar();
        bool mostrado = false;
        dialogos().guiones = {[&](QDialog& d) {
                                  d.findChild<QRadioButton*>(QString::fromLatin1(c.tipo))->click();
                                  d.findChild<QCheckBox*>(QStringLiteral("check_resumido"))->setChecked(false);
                                  d.findChild<QCheckBox*>(QStringLiteral("Check_direcc_cli"))->setChecked(true);
                                  relevo_->alLlegarA(relevo_->idasYVueltas() + 1, [this] { relevo_->retrasar(400, 600); });
                                  d.findChild<QPushButton*>(QStringLiteral("BOk"))->click();
                                  return d.result();
                              },
                              [&](QDialog&) {
                                  mostrado = true;
                                  return int(QDialog::Rejected);
                              }};
        std::optional<prueba::PulsoBucle> pulso;
        long long idasAlFrenar = 0;   // at the first progress seen
        QString avance;
        QElapsedTimer desdeCancelar;
        QTimer sonda;
        QObject::connect(&sonda, &QTimer::timeout, [&] {
            TFormLecturaInforme* f = lecsrv_LecturaEnCurso();
            if (!f || f->progreso->value() <= 0 || desdeCancelar.isValid())
                return;
            if (!pulso) {
                idasAlFrenar = relevo_->idasYVueltas();
                pulso.emplace();
                return;
            }
            // A few round trips over the slow link first, then "Cancelar".
            if (relevo_->idasYVueltas() - idasAlFrenar < 3)
                return;
            avance = f->Label_progreso->text();
            desdeCancelar.start();
            f->BCancelar->click();
        });
        sonda.start(20);
        ImprimirPresencia(nullptr, QDateTime(kLecsrvDia, QTime(0, 0)), QDateTime(kLecsrvDia, QTime(23, 59)));
        sonda.stop();
        const qint64 tras = desdeCancelar.isValid() ? desdeCancelar.elapsed() : -1;
        relevo_->alLlegarA(0, {});
        relevo_->retrasar(0, 0);

        ASSERT_TRUE(pulso) << "the read showed no progress";
        ASSERT_GE(tras, 0) << "the read ended before it could be cancelled";
        EXPECT_TRUE(avance.contains(QStringLiteral(" de "))) << avance.toStdString();
        EXPECT_LT(pulso->mayorPausa(), 2000) << "the window waited " << pulso->mayorPausa() << " ms; the read ended " << tras << " ms after Cancelar";
        // Far less than the forty lookups left over the slow link.
        EXPECT_LT(tras, 30000);
        EXPECT_FALSE(mostrado) << "a cancelled report was shown";
        EXPECT_EQ(lecsrv_LecturaEnCurso(), nullptr);
        EXPECT_TRUE(dialogos().mensajes.isEmpty()) << dialogos().ultimoTexto().toStdString();
    }
}
