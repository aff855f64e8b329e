// The service calendar editor offscreen on a real KORSEC database: marking
// blocks with and without the mode dialog, the reason's length, cancelling,
// the Oltamar edition, year changes, clearing and closing, and rows of other
// types.
#include "korgestor/services/calendario_servicio.h"
#include "korgestor/services/tests/base_servicios_prueba.h"

#include <QApplication>
#include <QButtonGroup>
#include <QMouseEvent>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace gestor {
namespace {

using calendario_servicio::TFormCalendario;
using calendario_servicio::TFormModoCalendario;

class CalendarioServicio : public ::testing::Test, public BaseServicios {
protected:
    void SetUp() override { AbrirBase(quorvex::S); }
    void TearDown() override { CerrarBase(); }

    std::unique_ptr<TFormCalendario> Editor(bool brenvia = true)
    {
        auto f = std::make_unique<TFormCalendario>(dias, brenvia);
        f->setWindowTitle("Calendario del servicio: Ronda");
        f->hini = QTime(8, 0);
        f->hfin = QTime(9, 30);
        f->Activar();
        return f;
    }
    // What a Shift selection does: the block's days toggled in the active
    // category, then the planner's block notice.
    void Marcar(TFormCalendario& f, const QDate& desde, const QDate& hasta)
    {
        auto* p = f.mes[desde.month() - 1];
        for (QDate d = desde; d <= hasta; d = d.addDays(1))
            p->SelectDeselectDate(d);
        f.BloqueSeleccionado(p, desde, hasta);
    }
    // A script for the mode dialog.
    static std::function<int(QDialog&)> Modo(int modo, const QString& motivo, QTime ini = {}, QTime fin = {})
    {
        return [=](QDialog& dlg) -> int {
            auto& m = static_cast<TFormModoCalendario&>(dlg);
            EXPECT_EQ(m.comentario->text(), "No especificado");
            EXPECT_EQ(m.hora_ini->time(), QTime(8, 0));
            m.comentario->setText(motivo);
            m.rg_modo->button(modo)->click();
            if (ini.isValid()) {
                m.hora_ini->setTime(ini);
                m.hora_fin->setTime(fin);
            }
            m.BOkClick();
            return m.result();
        };
    }
    QStringList Dias() const
    {
        QStringList r;
        for (const DiaDefinicion& d : dias)
            r << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(d.cdate.toString("yyyy-MM-dd"), QString::number(d.type), d.comment, QString::number(d.mode),
                          d.althini.toString("HH:mm:ss"), d.althend.toString("HH:mm:ss"));
        std::sort(r.begin(), r.end());
        return r;
    }

    QList<DiaDefinicion> dias;
    const int anio = QDate::currentDate().year();
};

TEST_F(CalendarioServicio, ModosMotivosYCancelacion)
{
    auto f = Editor();
    auto& d = DialogosGuionados::instancia();
    EXPECT_EQ(f->mes[0]->ActiveCategorie(), 7);
    EXPECT_EQ(f->Label_cuantos->text(), "0 días seleccionados");

    // Mode 2: stored as alternative hours over the whole day.
    d.guiones << Modo(2, "Fiesta");
    Marcar(*f, QDate(anio, 1, 5), QDate(anio, 1, 6));
    EXPECT_EQ(f->Label_cuantos->text(), "2 días seleccionados");
    // Mode 1 with its hours; a reason of 25 characters is cut to 20.
    d.guiones << Modo(1, QString("Motivo largo de 25 letra"), QTime(10, 0), QTime(12, 0));
    Marcar(*f, QDate(anio, 2, 10), QDate(anio, 2, 10));
    // Cancelling: the block is unmarked again.
    d.guiones << [](QDialog&) { return int(QDialog::Rejected); };
    Marcar(*f, QDate(anio, 3, 1), QDate(anio, 3, 3));
    EXPECT_EQ(f->ContarDiasCategoria(), 3);
    EXPECT_FALSE(f->mes[2]->Categories()[7].EsMiembro(QDate(anio, 3, 2)));
    // Mode 0 (excluded).
    d.guiones << Modo(0, "Cerrado");
    Marcar(*f, QDate(anio, 4, 1), QDate(anio, 4, 1));
    EXPECT_TRUE(d.guiones.isEmpty());
    f->BGrabar->click();
    const QString y = QString::number(anio);
    EXPECT_EQ(Dias(), (QStringList{y + "-01-05|7|Fiesta|1|00:00:01|23:59:59", y + "-01-06|7|Fiesta|1|00:00:01|23:59:59",
                                   y + "-02-10|7|Motivo largo de 25 l|1|10:00:00|12:00:00", y + "-04-01|7|Cerrado|0||"}));
    EXPECT_FALSE(f->Modificado());
    EXPECT_EQ(ValorUnico(db(), "select name from daytypes_br where type = 7").toString().trimmed(), "No especificado");
}

TEST_F(CalendarioServicio, SinComentariosYOltamar)
{
    {
        // Comments hidden: no mode dialog, rows with mode 0 and no reason.
        auto f = Editor();
        f->Check_comentarios->click();
        Marcar(*f, QDate(anio, 5, 1), QDate(anio, 5, 2));
        EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
        f->GrabarDiasCat();
        const QString y = QString::number(anio);
        EXPECT_EQ(Dias(), (QStringList{y + "-05-01|7||0||", y + "-05-02|7||0||"}));
    }
    dias.clear();
    {
        // Oltamar: no dialog, excluded days with the reason "No especificado".
        auto f = Editor(false);
        Marcar(*f, QDate(anio, 6, 1), QDate(anio, 6, 1));
        EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
        f->GrabarDiasCat();
        EXPECT_EQ(Dias(), QStringList{QString::number(anio) + "-06-01|7|No especificado|0||"});
    }
}

TEST_F(CalendarioServicio, AniosLimpiarYSalir)
{
    DiaDefinicion otro;
    otro.cyear = anio + 1;
    otro.cdate = QDate(anio + 1, 7, 1);
    otro.type = 5;
    otro.comment = "Guardia";
    DiaDefinicion propio;
    propio.cyear = anio + 1;
    propio.cdate = QDate(anio + 1, 7, 2);
    propio.comment = "Propio";
    dias = {otro, propio};
    auto f = Editor(false);
    auto& d = DialogosGuionados::instancia();
    // Unsaved marks are saved, without a question, before the year changes.
    Marcar(*f, QDate(anio, 8, 1), QDate(anio, 8, 1));
    f->anho->setValue(anio + 1);
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_EQ(dias.size(), 3);
    // A row of another type shows in its own category, not in the service's.
    EXPECT_TRUE(f->mes[6]->Categories()[5].EsMiembro(otro.cdate));
    EXPECT_TRUE(f->mes[6]->Categories()[7].EsMiembro(propio.cdate));
    EXPECT_EQ(f->ContarDiasCategoria(), 1);
    EXPECT_EQ(f->mes[6]->Categories()[7].Comentario(propio.cdate), "Propio|0");

    // "Limpiar año", then "Salir" answered No: the wizard's rows stay.
    d.respuestas << 6 << 7;
    f->BLimpiar->click();
    EXPECT_EQ(f->Label_cuantos->text(), "0 días seleccionados");
    f->show();
    f->BSalir->click();
    EXPECT_EQ(d.mensajes.last().texto, "¿Desea aceptar los cambios?");
    EXPECT_EQ(dias.size(), 3);

    // Saved again, only the service's category is kept: the other type goes.
    auto g = Editor(false);
    g->anho->setValue(anio + 1);
    Marcar(*g, QDate(anio + 1, 9, 9), QDate(anio + 1, 9, 9));
    g->GrabarDiasCat();
    QStringList tipos;
    for (const DiaDefinicion& x : dias)
        if (x.cyear == anio + 1)
            tipos << x.cdate.toString("MM-dd") + "/" + QString::number(x.type);
    tipos.sort();
    EXPECT_EQ(tipos, (QStringList{"07-02/7", "09-09/7"}));
}

TEST_F(CalendarioServicio, DialogoDeModo)
{
    auto& d = DialogosGuionados::instancia();
    TFormModoCalendario m;
    EXPECT_TRUE(m.panel_horas->isHidden());
    m.rg_modo->button(1)->click();
    EXPECT_FALSE(m.panel_horas->isHidden());
    m.hora_ini->setTime(QTime(10, 0));
    m.hora_fin->setTime(QTime(10, 0));
    m.BOkClick();
    EXPECT_EQ(d.ultimoTexto(), "Las horas de inicio y fin son iguales ó incorrectas.");
    EXPECT_NE(m.result(), QDialog::Accepted);
    // An end before the start is on the next day.
    m.hora_fin->setTime(QTime(2, 0));
    m.BOkClick();
    EXPECT_EQ(m.result(), QDialog::Accepted);
    TFormModoCalendario n;
    n.rg_modo->button(2)->click();
    EXPECT_TRUE(n.panel_horas->isHidden());
    EXPECT_EQ(n.hora_ini->time(), QTime(0, 0, 1));
    EXPECT_EQ(n.hora_fin->time(), QTime(23, 59, 59));
}

}  // namespace
}  // namespace gestor

namespace gestor {
namespace {

TEST_F(CalendarioServicio, InstruccionesEImpresion)
{
    auto f = Editor();
    f->setWindowTitle("Calendario del servicio: Ronda");
    f->show();
    auto& d = DialogosGuionados::instancia();
    // A press without Shift explains how to mark days.
    auto* p = f->mes[0];
    const QPoint centro = p->rect().center();
    QMouseEvent pulsa(QEvent::MouseButtonPress, centro, p->mapToGlobal(centro), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p, &pulsa);
    QMouseEvent suelta(QEvent::MouseButtonRelease, centro, p->mapToGlobal(centro), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(p, &suelta);
    ASSERT_FALSE(d.mensajes.isEmpty());
    EXPECT_TRUE(d.mensajes[0].texto.startsWith("Para seleccionarlos, mantenga pulsada la tecla \"MAYS\"."));

    // The printed year: the caption's first ": " as a line break, then the year.
    QStringList titulos;
    int imagenes = 0;
    TFormCalendario::Previsualizar = [&](TMotorInforme& m, QWidget*) {
        EXPECT_TRUE(m.generar());
        titulos << m.descripcion().titulo;
        for (const TBandaInforme& b : m.descripcion().bandas)
            for (const TElementoInforme& e : b.elementos)
                if (e.tipo == TipoElemento::Imagen && !e.imagen.isNull())
                    ++imagenes;
    };
    f->BImprimir->click();
    TFormCalendario::Previsualizar = nullptr;
    EXPECT_EQ(titulos, QStringList{"Calendario del servicio\nRonda\nAño " + QString::number(anio)});
    EXPECT_GE(imagenes, 1);
    f->hide();
}

}  // namespace
}  // namespace gestor
