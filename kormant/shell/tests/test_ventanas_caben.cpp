// Every window of KorMant opened on a 1366x768 screen (the smallest the
// program is used on): it fits, frame included, above a 40-pixel task bar,
// and no button of any of its pages is cut off. The test runs itself
// again as a child process whose offscreen screen has that size.
#include "kormant/core/menu_principal.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "tests/support/abridor_grabador.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

const QRect kZonaUtil(0, 0, 1366, 728);   // 1366x768 less the task bar

struct Medida {
    QString ventana;
    QRect marco;
    QSize minimo;
    QStringList cortados;
};

// What does not fit of a window shown on the screen.
Medida MedirVentana(QWidget* w)
{
    Medida m;
    m.ventana = w->objectName() + QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"');
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        m.cortados << QStringLiteral("(no se llegó a mostrar)");
    QCoreApplication::processEvents();
    m.marco = w->frameGeometry();
    // Under a real X server (a person checking by eye) each window is photographed with the whole screen.
    if (const QString carpeta = qEnvironmentVariable("KOR_CAPTURAS"); !carpeta.isEmpty()) {
        QTest::qWait(300);
        static int n = 0;
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral("%1/%2-%3.png").arg(carpeta).arg(++n, 2, 10, QLatin1Char('0')).arg(w->objectName()));
    }
    m.minimo = w->minimumSizeHint().expandedTo(w->minimumSize());
    // Every page of every tab set, each shown in turn: its buttons inside the window.
    const auto revisar = [&] {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(w) || b->window() != w)
                continue;
            // A button shows a caption or a picture.
            if (qobject_cast<QPushButton*>(b) && b->text().isEmpty() && b->icon().isNull())
                m.cortados << QStringLiteral("(sin rótulo) ") + b->objectName();
            if (b->text().isEmpty())
                continue;
            // Inside a scrolled page a button is reached by scrolling.
            bool desplazable = false;
            for (QWidget* p = b->parentWidget(); p && p != w; p = p->parentWidget())
                desplazable |= qobject_cast<QScrollArea*>(p) != nullptr;
            if (desplazable)
                continue;
            const QRect r(b->mapTo(w, QPoint(0, 0)), b->size());
            if (!w->rect().contains(r))
                m.cortados << b->text();
        }
    };
    revisar();
    // A name search wide enough to read what is typed.
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
        if (e->isVisibleTo(w) && (e->objectName() == QStringLiteral("Edit_buscar") || e->placeholderText().startsWith(QStringLiteral("Buscar")))
            && e->width() < 100)
            m.cortados << QStringLiteral("(búsqueda de %1 px) ").arg(e->width()) + e->objectName() + e->placeholderText();
    for (QTabWidget* t : w->findChildren<QTabWidget*>()) {
        if (!t->isVisibleTo(w))
            continue;
        const int antes = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i))
                continue;
            t->setCurrentIndex(i);
            QCoreApplication::processEvents();
            revisar();
        }
        t->setCurrentIndex(antes);
    }
    m.cortados.removeDuplicates();
    return m;
}

// Its size, with its frame, and the least its contents need, within the
// usable area; every button whole. (Where on the screen a window lands is
// the application-wide placement's business.)
bool Cabe(const Medida& m)
{
    return m.marco.width() <= kZonaUtil.width() && m.marco.height() <= kZonaUtil.height()
           && m.minimo.width() <= kZonaUtil.width() && m.minimo.height() <= kZonaUtil.height() && m.cortados.isEmpty();
}

std::string Describir(const Medida& m)
{
    return QStringLiteral("%1: marco %2,%3 %4x%5, mínimo %6x%7, cortados: %8")
        .arg(m.ventana)
        .arg(m.marco.x())
        .arg(m.marco.y())
        .arg(m.marco.width())
        .arg(m.marco.height())
        .arg(m.minimo.width())
        .arg(m.minimo.height())
        .arg(m.cortados.join(QStringLiteral(", ")))
        .toStdString();
}

// The dialog service of the child: every modal window is measured and then
// closed; the filters named are accepted so that the window behind them opens too.
class MedidorDialogos : public ServicioDialogos {
public:
    int mensaje(QWidget*, const QString&, const QString&, IconoMensaje, BotonesMensaje botones, int) override
    {
        return botones == BotonesMensaje::Aceptar ? RespuestaMensaje::Aceptar : RespuestaMensaje::No;
    }
    int ejecutar(QDialog& d) override
    {
        if (abiertos_.contains(&d))
            return QDialog::Rejected;
        abiertos_ << &d;
        medidas << MedirVentana(&d);
        d.hide();
        abiertos_.removeOne(&d);
        return QDialog::Rejected;
    }
    bool pedirTexto(QWidget*, const QString&, const QString&, QString&, bool) override { return false; }
    QList<Medida> medidas;

private:
    QList<QDialog*> abiertos_;
};

}  // namespace

class VentanasCaben : public PruebaShell {};

TEST_F(VentanasCaben, TodasLasVentanasCabenEnUnaPantallaDe1366x768)
{
    if (!qEnvironmentVariableIsSet("KOR_PANTALLA_1366")) {
        QTemporaryDir dir;
        const QString config = dir.path() + QStringLiteral("/pantalla.json");
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"windowFrameMargins": true, "screens": [{"name": "pantalla", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        f.close();
        QProcess hijo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOR_PRUEBA_QPA"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("KOR_PANTALLA_1366"), QStringLiteral("1"));
        hijo.setProcessEnvironment(env);
        hijo.setProcessChannelMode(QProcess::MergedChannels);
        hijo.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=VentanasCaben.TodasLasVentanasCabenEnUnaPantallaDe1366x768")});
        ASSERT_TRUE(hijo.waitForFinished(280000));
        const QString salida = QString::fromUtf8(hijo.readAll());
        EXPECT_EQ(hijo.exitCode(), 0) << salida.toStdString();
        EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
        return;
    }

    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
    MedidorDialogos medidor;
    ServicioDialogos::instalar(&medidor);
    RegistrarVentanasKorMant();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    QList<Medida> medidas;
    medidas << MedirVentana(v);
    EXPECT_TRUE(EsperarActivacion(v)) << "the first activation did not end";

    // Every option of the side bar, and the windows only reached past an information window.
    const QStringList fuera = {QStringLiteral("Salir"), QStringLiteral("Comprobar actualizaciones"),
                               QStringLiteral("Administrar servicios"), QStringLiteral("Controlar servicios"),
                               QStringLiteral("Supervisar servicios"), QStringLiteral("Asistencia remota")};
    for (const OpcionMenu& o : OpcionesMenu())
        if (!fuera.contains(o.texto))
            v->EjecutarOpcion(o.texto);
    Ventanas().presencia();
    Ventanas().horario();
    // The assignment alert with its longest text.
    Configuracion().Check_avisonoasign = true;
    AvisarSinAsignaciones(v, QStringLiteral("operario"), QStringLiteral("Fernández de la Torre Martínez, José Antonio"));
    medidas << medidor.medidas;
    ServicioDialogos::instalar(&DialogosGuionados::instancia());

    QStringList vistas;
    for (const Medida& m : medidas) {
        vistas << m.ventana;
        EXPECT_TRUE(Cabe(m)) << Describir(m);
        // These two placed themselves by a size they did not have yet.
        if (m.ventana.startsWith(QStringLiteral("FormPrevContratos ")) || m.ventana.startsWith(QStringLiteral("FormFiltroSeguimiento "))) {
            EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(m.marco)) << Describir(m);
        }
    }
    // The windows the issue was found on are among those measured.
    for (const char* nombre : {"FormOperarios", "FormFiltroSeguimiento", "FormPrevContratos", "FormFiltroPresencia", "FormFiltroHorario",
                               "FormAvisoAsign", "FormClientes", "Formconfig"})
        EXPECT_TRUE(vistas.filter(QRegularExpression(QStringLiteral("^") + QString::fromLatin1(nombre) + QStringLiteral(" "))).size() > 0)
            << nombre << "\n" << vistas.join(QLatin1Char('\n')).toStdString();
    std::printf("%s\n", qPrintable(vistas.join(QLatin1Char('\n'))));
}
