// The search dialog on a real database: assignments now and at any time,
// future assignments ignored, phones over the columns each table has, typed
// wildcards and quotes taken literally, disabled records; through a slow or a
// silent link to a server, a window that never waits on it; and the three
// small dialogs of the clients and guards windows.
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "platform/archivo_ini.h"
#include "shared/conexion.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

class PruebaBuscar : public PruebaMaestros {
protected:
    void asignar(int cliente, int operario, const QDate& desde, qint64 punto, int lector = 0)
    {
        sql(QStringLiteral("insert into assigns (client, worker, dtini, button, reader) values (?, ?, ?, ?, ?)"),
            {cliente, operario, desde, punto, lector});
    }
    static QList<int> ids(const TFormBuscar& f)
    {
        QList<int> r;
        for (const auto& x : f.Resultados())
            r << x.id;
        return r;
    }
};

TEST_F(PruebaBuscar, PorAsignacionActualOEnAlgunMomento)
{
    cliente(1, QStringLiteral("Antiguo"));
    cliente(2, QStringLiteral("Futuro"));
    cliente(4, QStringLiteral("Del lector"));
    operario(3, QStringLiteral("Guardia"));
    const QDate hoy = QDate::currentDate();
    // Point 500: client 1, then guard 3 (the newest not in the future), then client 2 tomorrow.
    asignar(1, 0, hoy.addYears(-2), 500);
    asignar(0, 3, hoy.addYears(-1), 500);
    asignar(2, 0, hoy.addDays(1), 500);
    asignar(4, 0, hoy.addMonths(-1), 0, 77);
    const struct {
        const char* caso;
        int tipo;
        const char* punto;
        const char* lector;
        bool enAlgunMomento;
        QList<int> esperados;
    } casos[] = {
        {"cliente actual", 1, "500", "", false, {}},
        {"cliente en algún momento", 1, "500", "", true, {1}},
        {"operario actual", 2, "500", "", false, {3}},
        {"operario en algún momento", 2, "500", "", true, {3}},
        {"lector actual", 1, "", "77", false, {4}},
        {"sin asignación", 1, "501", "", true, {}},
        {"no es un número", 1, "x'", "", true, {}},
    };
    for (const auto& c : casos) {
        TFormBuscar f(db());
        f.tipo = c.tipo;
        ASSERT_TRUE(f.Preparar()) << c.caso;
        (c.enAlgunMomento ? f.asign_hco : f.asign_actual)->setChecked(true);
        f.punto->setText(QString::fromUtf8(c.punto));
        f.Lector->setText(QString::fromUtf8(c.lector));
        EXPECT_EQ(ids(f), c.esperados) << c.caso;
        EXPECT_TRUE(f.asign_hco->isChecked() != f.asign_actual->isChecked()) << c.caso;
    }
    // Typing a reader empties the point: the reader wins.
    TFormBuscar f(db());
    f.tipo = 1;
    ASSERT_TRUE(f.Preparar());
    f.punto->setText(QStringLiteral("500"));
    f.Lector->setText(QStringLiteral("77"));
    EXPECT_TRUE(f.punto->text().isEmpty());
    EXPECT_EQ(ids(f), QList<int>{4});
    EXPECT_TRUE(textos().isEmpty());
}

TEST_F(PruebaBuscar, TelefonosNombresYCodigosSeComparanLiteralmente)
{
    sql(QStringLiteral("insert into clients (code, name, disabled, tel1, tel2, tel3, altcode, state) "
                       "values (1, '50% Descuento', 'F', '900', '911', '655123', 'O''B', 'Lugo')"));
    sql(QStringLiteral("insert into clients (code, name, disabled, tel1, altcode, state) values (2, '500 Descuento', 'F', '911', 'Z', 'Sevilla')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (3, 'O''Hara', 'F')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (4, 'Dado_de alta', 'F')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (5, 'Dadoxde baja', 'T')"));
    sql(QStringLiteral("insert into workers (code, name, disabled, tel1, tel2) values (8, 'Vigilante', 'F', '600', '777888')"));
    sql(QStringLiteral("insert into states (code, country, name) values (91, 0, 'Lugo')"));
    const struct {
        const char* caso;
        int tipo;
        const char* nombre;
        const char* tel;
        bool bajas;
        QList<int> esperados;
    } casos[] = {
        {"porcentaje", 1, "50%", "", false, {1}},
        {"subrayado", 1, "o_d", "", true, {4}},
        {"comilla", 1, "o'h", "", false, {3}},
        {"mayúsculas", 1, "DESCUENTO", "", false, {1, 2}},
        {"tel3 de clientes", 1, "", "5512", false, {1}},
        {"tel2 de clientes", 1, "", "911", false, {1, 2}},
        {"tel2 de operarios", 2, "", "7788", false, {8}},
        {"sin bajas", 1, "dado", "", false, {4}},
        {"con bajas", 1, "dado", "", true, {4, 5}},
    };
    for (const auto& c : casos) {
        TFormBuscar f(db());
        f.tipo = c.tipo;
        ASSERT_TRUE(f.Preparar()) << c.caso;
        f.Check_bajas->setChecked(c.bajas);
        f.nombre->setText(QString::fromUtf8(c.nombre));
        f.tels->setText(QString::fromUtf8(c.tel));
        EXPECT_EQ(ids(f), c.esperados) << c.caso;
    }
    EXPECT_TRUE(textos().isEmpty());

    // Alternative code and province by their values, once their lists came;
    // disabled records show their picture.
    TFormBuscar f(db());
    f.tipo = 1;
    ASSERT_TRUE(f.Preparar());
    ASSERT_TRUE(prueba::EsperarConEventos([&f] { return !f.ListasPendientes(); }));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Buscar cliente"));
    f.filtro_codigo->setCurrentIndex(f.filtro_codigo->findText(QStringLiteral("O'B")));
    EXPECT_EQ(ids(f), QList<int>{1});
    f.filtro_codigo->setCurrentIndex(0);
    f.filtro_provincia->setCurrentIndex(f.filtro_provincia->findText(QStringLiteral("Lugo")));
    EXPECT_EQ(ids(f), QList<int>{1});
    f.filtro_provincia->setCurrentIndex(0);
    f.Check_bajas->setChecked(true);
    f.nombre->setText(QStringLiteral("baja"));
    ASSERT_EQ(f.Resultados().size(), 1u);
    EXPECT_EQ(f.Resultados()[0].icono, 1);
    EXPECT_EQ(f.grid->item(0, 0)->data(Qt::UserRole).toInt(), 1);
}

TEST_F(PruebaBuscar, SinResultadosNoSeSeleccionaYElTipoDesconocidoSeCierra)
{
    cliente(1, QStringLiteral("Uno"));
    TFormBuscar f(db());
    f.tipo = 1;
    ASSERT_TRUE(f.Preparar());
    f.nombre->setText(QStringLiteral("nadie"));
    f.Seleccionar();
    QKeyEvent intro(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &intro);
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(f.id(), 0);
    f.nombre->clear();
    f.asign_hco->setChecked(true);
    f.Check_bajas->setChecked(true);
    QCoreApplication::sendEvent(&f, &intro);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.id(), 1);
    // The choices are kept for the next search of clients.
    TFormBuscar g(db());
    g.tipo = 1;
    ASSERT_TRUE(g.Preparar());
    EXPECT_TRUE(g.asign_hco->isChecked());
    EXPECT_TRUE(g.Check_bajas->isChecked());

    TFormBuscar h(db());
    EXPECT_FALSE(h.Preparar());
}

// ---------------------------------------------------------------- through a link

// The dialog on a database of a private Firebird server reached through a
// relay that can slow the link down or silence it: 300 clients, five
// alternative codes, one zone.
class BuscarPorEnlace : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        relevo_.emplace(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] { return AbrirConexionFB(kConexion, QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta), error); }, 120000, 500))
            << error.toStdString();
        QSqlDatabase db = enlace();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into zones (code, name) values (1, 'Centro')"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= 300) do begin "
                                    "insert into clients (code, name, disabled, altcode, zone) "
                                    "values (:i, 'Cliente ' || lpad(:i, 4, '0'), 'F', 'A' || mod(:i, 5), 1); i = i + 1; end end"));
        t.confirmar();
    }
    void TearDown() override
    {
        if (relevo_) {
            relevo_->silenciar(false);
            relevo_->retrasar(0, 0);
        }
        // What the dialogs let go at closing ends, and closes its connections, on its own.
        EXPECT_TRUE(prueba::EsperarConEventos([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
        prueba::CerrarConexiones({kConexion});
        PruebaMaestros::TearDown();
    }
    static QSqlDatabase enlace() { return QSqlDatabase::database(kConexion); }

    inline static const QString kConexion = QStringLiteral("BUSCAR_ENLACE");
    ServidorFirebirdPrueba servidor_;
    std::optional<RelevoContado> relevo_;
};

// Every packet held back 0.25 to 0.4 s each way: the dialog opens, its lists
// come, a name is typed and Enter pressed at once, and the client of that name
// is chosen, while the window's loop never stops 2 s.
TEST_F(BuscarPorEnlace, UnEnlaceLentoNoDetieneElDialogo)
{
    // What the set-up left queued runs before the link slows down.
    prueba::EsperarConEventos([] { return false; }, 500);
    relevo_->retrasar(250, 400);
    const prueba::PulsoBucle pulso;
    TFormBuscar f(enlace());
    f.tipo = 1;
    int resultado = -1;
    int elegido = 0;
    QTimer::singleShot(0, &f, [&] {
        f.show();
        f.nombre->setText(QStringLiteral("cliente 0042"));
        QKeyEvent intro(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &intro);
        resultado = f.result();
        elegido = f.id();
    });
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return resultado >= 0; }, 180000));
    EXPECT_EQ(resultado, int(QDialog::Accepted));
    EXPECT_EQ(elegido, 42);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.ListasPendientes(); }, 180000));
    EXPECT_EQ(f.filtro_codigo->count(), 6);   // "(Todos)" and A0 … A4
    EXPECT_EQ(f.filtro_zona->findText(QStringLiteral("Centro")), 1);
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// A link gone silent while a search is under way: Enter waits for it, and
// "Cancelar" pressed meanwhile closes the dialog with nothing chosen; then
// the dialog is destroyed. Neither waits for the link to speak again (a
// thread of the test lets it speak after half a minute).
TEST_F(BuscarPorEnlace, UnEnlaceMudoNoRetieneAlElegirNiAlCerrar)
{
    std::atomic<bool> hablo{false};
    std::mutex m;
    std::condition_variable fin;
    bool terminar = false;
    std::optional<std::thread> voz;
    {
        auto f = std::make_unique<TFormBuscar>(enlace());
        f->tipo = 1;
        f->show();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f->BusquedaPendiente() && !f->ListasPendientes(); }, 120000));
        ASSERT_EQ(f->grid->rowCount(), 300);
        relevo_->silenciar(true);
        // The half minute is the point here: what waited for the link would
        // see it speak again only then.
        voz.emplace([&] {
            std::unique_lock l(m);
            if (!fin.wait_for(l, std::chrono::seconds(30), [&] { return terminar; })) {
                hablo = true;
                relevo_->silenciar(false);
            }
        });
        f->nombre->setText(QStringLiteral("cliente 0042"));
        QTimer::singleShot(200, f.get(), [&f] { f->BCancelar->click(); });
        QKeyEvent intro(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(f.get(), &intro);
        EXPECT_FALSE(hablo) << "the choice waited for the link";
        EXPECT_EQ(f->result(), int(QDialog::Rejected));
        EXPECT_TRUE(f->isHidden());
        EXPECT_TRUE(f->BusquedaPendiente());
        f.reset();
        EXPECT_FALSE(hablo) << "closing waited for the link";
    }
    {
        const std::lock_guard l(m);
        terminar = true;
    }
    fin.notify_all();
    voz->join();
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// The server restarted under an open dialog: the next search opens its
// thread's connection again and lists what it finds. With the server down a
// search lists nothing and the operator is told the database was lost, not
// shown an empty list as if nothing matched; once the server is back, the
// next search lists again.
TEST_F(BuscarPorEnlace, TrasUnaPerdidaLaBusquedaVuelveYSuFalloSeDice)
{
    TFormBuscar f(enlace());
    f.tipo = 1;
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente() && !f.ListasPendientes(); }, 120000));
    ASSERT_EQ(f.grid->rowCount(), 300);
    const auto buscar = [&](const QString& nombre) {
        f.nombre->setText(nombre);
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente(); }, 120000));
        QList<int> r;
        for (const auto& x : f.Resultados())
            r << x.id;
        return r;
    };
    const QString perdida = QStringLiteral("Se ha perdido la conexión con la base de datos");

    servidor_.parar();
    ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
    EXPECT_EQ(buscar(QStringLiteral("cliente 0042")), QList<int>{42});
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();

    servidor_.parar();
    EXPECT_TRUE(buscar(QStringLiteral("cliente 0043")).isEmpty());
    EXPECT_EQ(f.grid->rowCount(), 0);
    ASSERT_EQ(textos().size(), 1) << textos().join('|').toStdString();
    EXPECT_TRUE(textos().first().startsWith(perdida)) << textos().first().toStdString();
    dialogos().limpiar();

    ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
    EXPECT_EQ(buscar(QStringLiteral("cliente 0044")), QList<int>{44});
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// ---------------------------------------------------------------- small dialogs

TEST_F(PruebaBuscar, AdvertenciaDeEliminacionPorTipo)
{
    const struct {
        int tipo;
        const char* minuscula;
        const char* mayuscula;
    } casos[] = {{1, "cliente", "CLIENTE"}, {2, "operario", "OPERARIO"}};
    for (const auto& c : casos) {
        TFormAlarmaEliminacion f;
        f.tipo = c.tipo;
        ASSERT_TRUE(f.Preparar());
        EXPECT_EQ(f.BBaja->text(), QStringLiteral("DAR DE BAJA AL %1 (opción recomendada)").arg(QString::fromLatin1(c.mayuscula)));
        EXPECT_EQ(f.BBorrar->text(), QStringLiteral("BORRAR DEFINITIVAMENTE EL %1 (no recomendado)").arg(QString::fromLatin1(c.mayuscula)));
        EXPECT_TRUE(f.explicacion->text().startsWith(QStringLiteral("Se dispone a eliminar un %1.").arg(QString::fromLatin1(c.minuscula))));
        EXPECT_TRUE(f.explicacion->text().contains(QStringLiteral("dejar de trabajar con este %1,").arg(QString::fromLatin1(c.minuscula))));
        EXPECT_FALSE(f.explicacion->text().contains(QStringLiteral("{comodin}")));
    }
    // Answers: the title-bar close disables, only "Cancelar" leaves the record alone.
    const struct {
        const char* caso;
        std::function<void(TFormAlarmaEliminacion&)> accion;
        int resultado;
    } respuestas[] = {
        {"cerrar", [](TFormAlarmaEliminacion& f) { f.reject(); }, TFormAlarmaEliminacion::kDarDeBaja},
        {"baja", [](TFormAlarmaEliminacion& f) { f.BBaja->click(); }, TFormAlarmaEliminacion::kDarDeBaja},
        {"borrar", [](TFormAlarmaEliminacion& f) { f.BBorrar->click(); }, TFormAlarmaEliminacion::kBorrar},
        {"cancelar", [](TFormAlarmaEliminacion& f) { f.BCancelar->click(); }, TFormAlarmaEliminacion::kNada},
    };
    for (const auto& r : respuestas) {
        TFormAlarmaEliminacion f;
        f.tipo = 2;
        f.show();
        r.accion(f);
        EXPECT_EQ(f.result(), r.resultado) << r.caso;
    }
    TFormAlarmaEliminacion sinTipo;
    EXPECT_FALSE(sinTipo.Preparar());
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Llamada a TFormAlarmaEliminacion sin tipo definido.")});
}

TEST_F(PruebaBuscar, ElAvisoDeAsignacionesSilenciadoValeParaClientesYOperarios)
{
    QString texto;
    bool soloAceptar = false;
    dialogos().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TFormAvisoAsign&>(d);
        texto = f.mensaje->text();
        soloAceptar = !f.BSi->isVisibleTo(&f) && !f.BNo->isVisibleTo(&f) && f.BAceptar->isVisibleTo(&f);
        f.CheckNoMostrar->setChecked(true);
        return int(RespuestaMensaje::Aceptar);
    }};
    AvisarSinAsignaciones(nullptr, QStringLiteral("operario"), QStringLiteral("Pérez"));
    EXPECT_TRUE(texto.startsWith(QStringLiteral("El operario \"Pérez\" no tiene ninguna asignación válida, por\r")));
    EXPECT_TRUE(texto.contains(QStringLiteral("\rCada operario debe tener algún punto o lector asignado")));
    EXPECT_TRUE(texto.endsWith(QStringLiteral("\r\rPodrá crear las asignaciones desde la pestaña \"Asignación de puntos / lectores\".")));
    EXPECT_TRUE(soloAceptar);
    EXPECT_FALSE(Configuracion().Check_avisonoasign);
    AvisarSinAsignaciones(nullptr, QStringLiteral("cliente"), QStringLiteral("Norte"));
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormAvisoAsign")});
    // Stored for the next start.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    TAjustesConfig leida;
    leida.CargarIni(ini);
    EXPECT_FALSE(leida.Check_avisonoasign);
}

TEST_F(PruebaBuscar, ImportarOperariosOfreceSusDosOrigenes)
{
    TFormImportarOperarios f;
    f.BManual->click();
    f.BBiometrico->click();
    EXPECT_EQ(textos(), (QStringList{QStringLiteral("EN CONSTRUCCION"), QStringLiteral("No disponible todavía")}));
    QWidget* visto = nullptr;
    RegistrarImportacionBiometrica([&visto](QWidget* w) { visto = w; });
    f.BBiometrico->click();
    EXPECT_EQ(visto, &f);
    RegistrarImportacionBiometrica({});
}

// The alert's text wraps: the window stays well inside a 1366-pixel screen
// and the text keeps its line breaks.
TEST_F(PruebaBuscar, ElAvisoDeAsignacionesCabeEnLaPantalla)
{
    QSize tamano;
    QString texto;
    dialogos().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TFormAvisoAsign&>(d);
        f.show();
        QCoreApplication::processEvents();
        tamano = f.size();
        texto = f.mensaje->text();
        return int(RespuestaMensaje::Aceptar);
    }};
    AvisarSinAsignaciones(nullptr, QStringLiteral("operario"), QStringLiteral("Fernández de la Torre Martínez, José Antonio"));
    EXPECT_LE(tamano.width(), 900) << tamano.width();
    EXPECT_GT(tamano.height(), 160);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("El operario \"Fernández de la Torre Martínez, José Antonio\" no tiene ninguna asignación válida, por\n")));
}
}  // namespace
