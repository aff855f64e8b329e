// KorGestor's screens as a user sees them: in Spanish whatever the computer's
// locale (the suite also runs these under LC_ALL=C), and every text whole on
// a 1366 x 768 screen. With KOR_CAPTURAS naming a folder, each screen is also
// saved there as a PNG (run under a real X server to look at them).
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/informes_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "shared/bd.h"
#include "shared/calendario.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "platform/archivo_ini.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_x_prueba.h"
#include "ventana_gestor_prueba.h"

#include "textos_enteros.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <memory>

#include <gtest/gtest.h>

namespace gestor {

namespace {

// The screen saved as a PNG when KOR_CAPTURAS names a folder.
void Capturar(QWidget* w, const QString& nombre)
{
    const QString carpeta = qEnvironmentVariable("KOR_CAPTURAS");
    if (carpeta.isEmpty())
        return;
    QDir().mkpath(carpeta);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    QScreen* s = w->screen();
    const QPixmap p = s && QGuiApplication::platformName() != QLatin1String("offscreen") ? s->grabWindow(0) : w->grab();
    p.save(carpeta + QLatin1Char('/') + nombre + QStringLiteral(".png"));
}

class VentanaPantalla : public TFormMain {
protected:
    bool VentanaActiva() const override { return true; }
};

class PantallasGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        idiomaAntes_ = idioma;
    }
    void TearDown() override
    {
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
        idioma = idiomaAntes_;
        Localizer().Descargar();
        NombresFechaEspanol();
    }
    void Abrir(quorvex::Clase clase)
    {
        instalacion.tipodatos = clase == quorvex::S ? "KORSEC" : "KORMANT";
        ruta_ = tmp_.path() + (clase == quorvex::S ? "/korsec.fdb" : "/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_, clase);
        instalacion.rutadatos = ruta_;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, instalacion.rutadatos, error)) << error.toStdString();
    }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    // A realistic office: long client names, imported branch offices, zones,
    // services of every weekday and one of a single date.
    void Datos()
    {
        if (instalacion.tipodatos == "KORMANT") {
            Sql("insert into zones (code, name) values (1, 'Polígono industrial norte')");
            Sql("insert into zones (code, name) values (2, 'Centro')");
        }
        Sql("insert into clients (code, name, brcode, bractive, zone) values (1, 'Comunidad de propietarios Residencial Los Almendros', null, 'T', 1)");
        Sql("insert into clients (code, name, brcode, bractive, zone) values (2, 'Hospital Comarcal San Rafael', 'VALENCIA-22', 'F', 2)");
        Sql("insert into clients (code, name, brcode, bractive) values (3, 'Logística Mediterránea', 'CASTELLON-4', 'F')");
        int s = 10;
        for (int d = 1; d <= 7; ++d)
            Sql("insert into br_services (service, client, clientname, servname, wday, hini, hend, bractive, disabled) values (?, 1, 'Comunidad de propietarios Residencial Los Almendros', 'Ronda nocturna perimetral', ?, '22:00', '06:00', 'T', 'F')",
                {s++, d});
        Sql("insert into br_services (service, client, clientname, servname, wday, wdate, hini, hend, bractive, disabled) values (30, 1, 'Comunidad de propietarios Residencial Los Almendros', 'Feria', 0, '2026-12-15', '00:00', '23:59', 'F', 'F')");
        Sql("insert into br_tels (service, tel, telname, contact, advice, info) values (10, '600111222', 'Vigilante de noche', 'T', 'T', 'F')");
    }
    void Crear()
    {
        w_ = std::make_unique<VentanaPantalla>();
        w_->FormShow();
        w_->show();
        w_->FormActivate();
        w_->Timer1->stop();
        QCoreApplication::processEvents();
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString idiomaAntes_;
    std::unique_ptr<VentanaPantalla> w_;
};

// The start-up's language choice on a computer whose locale is not Spanish
// (C, C.UTF-8 or English) and without language files: the program speaks
// Spanish, and so do its dates, the names of Qt's own widgets included.
TEST_F(PantallasGestor, FechasEnEspanolSeaCualSeaElLocale)
{
    // What the start-up does: the language from the ini (none here: the
    // computer's locale decides), then the date names.
    dir_aplicacion = tmp_.path() + "/";
    CargarIdioma();
    AsignarNombresFecha();

    EXPECT_EQ(NombreDiaSemanaGestor(1), QStringLiteral("Lunes"));
    EXPECT_EQ(NombreDiaSemanaGestor(7), QStringLiteral("Domingo"));
    EXPECT_EQ(AbrevDiaSemana(1), QStringLiteral("lu"));
    EXPECT_EQ(AbrevDiaSemana(3), QStringLiteral("mi"));
    EXPECT_EQ(NodoServicio("Feria", 0, QDate(2026, 12, 15), QTime(0, 0), QTime(23, 59), false).texto,
              QStringLiteral("Feria: 15/12/26, Mar de 00:00 a 23:59"));
    EXPECT_EQ(NodoServicio("Ronda", 1, {}, QTime(0, 0), QTime(23, 59), false).texto, QStringLiteral("Ronda: Lunes de 00:00 a 23:59"));
    EXPECT_EQ(FechaCortaDiaInforme(QDate(2026, 12, 14), QStringLiteral(",")), QStringLiteral("14/12/26,Lun"));
    EXPECT_EQ(TextoFecha(QDate(2026, 1, 5), QStringLiteral("dddd d 'de' MMMM yyyy")), QStringLiteral("Lunes 5 de Enero 2026"));

    // The calendar control: month title and weekday headers.
    TdsCalendar c;
    c.SetCellWidth(40);
    c.SetDate(QDate(2026, 1, 15));
    EXPECT_EQ(c.TituloCompleto(), QStringLiteral("Enero 2026"));
    QStringList cabeceras;
    for (int i = 0; i < 7; ++i)
        cabeceras << c.TextoCabeceraDia(i);
    EXPECT_EQ(cabeceras.join(',').toStdString(), "Lun,Mar,Mie,Jue,Vie,Sab,Dom");

    // Qt's own widgets (file dialogs, date editors) format with the program's language.
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    EXPECT_EQ(QLocale().dayName(1), QStringLiteral("lunes"));
}

// The weekday headers of a narrow calendar (the service calendar's 20-pixel
// cells) are shortened to what fits: none runs into its neighbour.
TEST_F(PantallasGestor, CabecerasDelCalendarioCabenEnSuColumna)
{
    for (const int ancho : {12, 16, 20, 28, 40}) {
        TdsCalendar c;
        c.SetCellWidth(ancho);
        const QFontMetrics fm(c.font());
        for (int i = 0; i < 7; ++i) {
            const QString t = c.TextoCabeceraDia(i);
            EXPECT_FALSE(t.isEmpty());
            if (t.size() > 1) {
                EXPECT_LE(fm.horizontalAdvance(t), ancho - 2) << ancho << " " << t.toStdString();
            }
        }
        if (ancho >= 40) {
            EXPECT_EQ(c.TextoCabeceraDia(2), QStringLiteral("Mie"));
        }
    }
}

TEST_F(PantallasGestor, VentanaPrincipalEntera)
{
    for (const quorvex::Clase clase : {quorvex::M, quorvex::S}) {
        SCOPED_TRACE(clase == quorvex::M ? "Oltamar" : "Brenvia");
        Abrir(clase);
        Datos();
        Crear();
        ASSERT_TRUE(w_->LocalizarCliente(1));
        // The longest texts each control may show.
        w_->rg_activos->button(kFiltroInactivos)->setChecked(true);
        const QStringList cortados = prueba_textos::TextosCortados(w_.get());
        EXPECT_TRUE(cortados.isEmpty()) << cortados.join('\n').toStdString();
        for (QTreeView* t : {w_->arbol_clientes, w_->arbol_dias})
            EXPECT_GE(t->viewport()->width(), t->fontMetrics().horizontalAdvance(QStringLiteral("Ronda nocturna perimetral: Miércoles de 22:00 a 06:00")) + 60)
                << t->objectName().toStdString();
        Capturar(w_.get(), clase == quorvex::M ? QStringLiteral("principal_oltamar") : QStringLiteral("principal_brenvia"));
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
    }
}

// The clients panel keeps the width the operator left it at: saved on
// closing, it comes back the same at the next start, however many starts
// follow, and a wider window widens the services' side, not the panel.
TEST_F(PantallasGestor, AnchoDelPanelDeClientesVuelveIgual)
{
    if (!prueba::EnX11()) {
        prueba::RepetirEnX11();
        return;
    }
    Abrir(quorvex::M);
    Datos();
    const QString m = QStringLiteral("main");
    const auto ancho = [&] {
        ArchivoIni ini(TFormMain::RutaIni);
        ini.cargar();
        return ini.leerEntero(m, QStringLiteral("Panel_selecc_Width"), 0);
    };
    const auto guardarAncho = [&](int valor) {
        ArchivoIni ini(TFormMain::RutaIni);
        ini.cargar();
        ini.escribirEntero(m, QStringLiteral("Panel_selecc_Width"), valor);
        return ini.guardar();
    };
    // A start: the window on the screen, laid out, with the panel's width.
    const auto arrancar = [&] {
        Crear();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->windowHandle() && w_->windowHandle()->isExposed(); }, 30000))
            << "the window never reached the screen";
        QCoreApplication::processEvents();
    };
    const auto cerrar = [&] {
        w_->GuardarValores();
        w_.reset();
    };
    for (const int guardado : {581, 470, 600}) {
        SCOPED_TRACE(guardado);
        ASSERT_TRUE(guardarAncho(guardado));
        int altoFiltro = 0;
        for (int arranque = 1; arranque <= 3; ++arranque) {
            SCOPED_TRACE(arranque);
            arrancar();
            if (HasFatalFailure())
                return;
            EXPECT_EQ(w_->Panel_selecc->width(), guardado);
            if (arranque == 1)
                altoFiltro = w_->Panel_filtrar->height();
            EXPECT_EQ(w_->Panel_filtrar->height(), altoFiltro);
            cerrar();
            EXPECT_EQ(ancho(), guardado);
        }
    }

    // Wider than the window allows: the services' side keeps its least
    // width, and what the panel got is what comes back.
    ASSERT_TRUE(guardarAncho(5000));
    arrancar();
    if (HasFatalFailure())
        return;
    const int maximo = w_->Panel_selecc->width();
    EXPECT_LT(maximo, w_->width());
    EXPECT_GE(w_->arbol_ahora->width(), w_->arbol_ahora->minimumSizeHint().width());
    cerrar();
    EXPECT_EQ(ancho(), maximo);
    arrancar();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(w_->Panel_selecc->width(), maximo);
    cerrar();
    EXPECT_EQ(ancho(), maximo);

    // A wider window: the services' side takes the difference.
    ASSERT_TRUE(guardarAncho(600));
    arrancar();
    if (HasFatalFailure())
        return;
    const int derecha = w_->arbol_ahora->width();
    w_->resize(w_->width() + 120, w_->height());
    prueba::EsperarConEventos([&] { return w_->arbol_ahora->width() != derecha; }, 30000);
    EXPECT_EQ(w_->arbol_ahora->width(), derecha + 120);
    EXPECT_EQ(w_->Panel_selecc->width(), 600);
    cerrar();
    EXPECT_EQ(ancho(), 600);
}

// The services export window, opened from the main window, shows its
// explanation whole on a 1366 x 768 screen: the first time, and again after
// an earlier run left it at a size too small for its texts.
TEST_F(PantallasGestor, ExportacionDeServiciosEntera)
{
    Abrir(quorvex::S);
    Sql("update configqx set brcode = 'NORTE1'");
    Crear();
    const struct {
        const char* caso;
        QRect guardada;   // the placement stored by an earlier run; none when empty
    } casos[] = {
        {"la primera vez", {}},
        {"tras quedar pequeña", QRect(40, 40, 300, 120)},
        {"tras quedar estrecha y alta", QRect(40, 40, 260, 700)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        {
            ArchivoIni ini(TFormMain::RutaIni);
            ini.cargar();
            ini.borrarSeccion(QStringLiteral("ExportacionBR"));
            if (!c.guardada.isNull()) {
                ini.escribirEntero(QStringLiteral("ExportacionBR"), QStringLiteral("Left"), c.guardada.x());
                ini.escribirEntero(QStringLiteral("ExportacionBR"), QStringLiteral("Top"), c.guardada.y());
                ini.escribirEntero(QStringLiteral("ExportacionBR"), QStringLiteral("Width"), c.guardada.width());
                ini.escribirEntero(QStringLiteral("ExportacionBR"), QStringLiteral("Height"), c.guardada.height());
            }
            ASSERT_TRUE(ini.guardar());
        }
        DialogosGuionados::instancia().limpiar();
        QStringList cortados;
        bool vista = false;
        DialogosGuionados::instancia().guiones << [&](QDialog& f) {
            f.show();
            vista = prueba::EsperarConEventos([&] { return f.windowHandle() && f.windowHandle()->isExposed(); });
            QCoreApplication::processEvents();
            cortados = prueba_textos::TextosCortados(&f);
            Capturar(&f, QStringLiteral("exportacion"));
            f.hide();
            return int(QDialog::Rejected);
        };
        w_->BExportar->click();
        ASSERT_EQ(DialogosGuionados::instancia().dialogosEjecutados, QStringList{"FormExportarServiciosBR"})
            << DialogosGuionados::instancia().ultimoTexto().toStdString();
        EXPECT_TRUE(vista);
        EXPECT_TRUE(cortados.isEmpty()) << cortados.join('\n').toStdString();
    }
}

}  // namespace

}  // namespace gestor
