// The days marked in the service calendar editor reach days_br through the
// service saver, with their modes and alternative hours.
#include "korgestor/services/calendario_servicio.h"
#include "korgestor/shell/servicios_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QTimeEdit>
#include <QAbstractButton>

namespace gestor {

// Drives the calendar editor as an operator would and compares what it marks with the rows that a
// real database ends up holding. Scripted answers fill in the mode dialog for two dates,
// GrabarDiasCat puts the marks into the definition, and GuardarDefinicionServicio writes that
// definition as a new service. The order matters: the definition holds no marked days until
// GrabarDiasCat has run, so the save must come after it.
class CalendarioGuardado : public BaseGestor {};

TEST_F(CalendarioGuardado, DiasDelEditorLleganADaysBr)
{
    crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
    instalacion.tipodatos = kKorsecGestor;
    ASSERT_TRUE(ConectarBD());
    QSqlDatabase db = ConexionPrincipal();
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')"));
        t.confirmar();
    }
    const int anio = QDate::currentDate().year();
    DefinicionServicio def;
    def.cliente = 1;
    def.clientname = QStringLiteral("Alfa");
    def.servname = QStringLiteral("Ronda");
    def.dias = BitDia(1);
    def.hini = QTime(8, 0);
    def.hend = QTime(9, 0);
    def.elap = 1;
    def.mode = 1;
    def.interval = 30;
    {
        calendario_servicio::TFormCalendario f(def.diasCalendario, true);
        f.hini = def.hini;
        f.hfin = def.hend;
        f.Activar();
        const auto marcar = [&](const QDate& d, int modo, const QString& motivo, QTime a = {}, QTime b = {}) {
            // The script is queued before BloqueSeleccionado, which needs the answer while it
            // runs. It captures by value because the list can keep it after this call's arguments
            // are gone.
            DialogosGuionados::instancia().guiones << [=](QDialog& dlg) -> int {
                auto& m = static_cast<calendario_servicio::TFormModoCalendario&>(dlg);
                m.comentario->setText(motivo);
                m.rg_modo->button(modo)->click();
                if (a.isValid()) {
                    m.hora_ini->setTime(a);
                    m.hora_fin->setTime(b);
                }
                m.BOkClick();
                return m.result();
            };
            // Months count from 1 and f.mes from 0, so March is f.mes[2].
            f.mes[d.month() - 1]->SelectDeselectDate(d);
            f.BloqueSeleccionado(f.mes[d.month() - 1], d, d);
        };
        marcar(QDate(anio, 3, 2), 0, QStringLiteral("Cerrado"));
        marcar(QDate(anio, 3, 9), 1, QStringLiteral("Tarde"), QTime(16, 0), QTime(18, 30));
        // The editor was given def.diasCalendario itself, so its two marks appear there, as the
        // size check below confirms.
        f.GrabarDiasCat();
    }
    ASSERT_EQ(def.diasCalendario.size(), 2);
    const ResultadoGuardado r = GuardarDefinicionServicio(db, def, {OperacionServicio::CrearSeg, 0, 0});
    ASSERT_TRUE(r.confirmado);
    QSqlQuery q = Ejecutar(db, QStringLiteral("select cdate, type, comment, mode, althini, althend from days_br where code = ? order by cdate"),
                           {r.ultimoId});
    QStringList filas;
    while (Siguiente(q))
        filas << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(q.value(0).toDate().toString(QStringLiteral("MM-dd")), q.value(1).toString(), TextoBD(q.value(2)),
                          q.value(3).toString(), q.value(4).toTime().toString(QStringLiteral("HH:mm")),
                          q.value(5).toTime().toString(QStringLiteral("HH:mm")));
    // The closed day has no alternative hours, so its last two columns come out empty. The year is
    // left out because the test runs in the current one.
    EXPECT_EQ(filas, (QStringList{QStringLiteral("03-02|7|Cerrado|0||"), QStringLiteral("03-09|7|Tarde|1|16:00|18:30")}));
}

}  // namespace gestor
