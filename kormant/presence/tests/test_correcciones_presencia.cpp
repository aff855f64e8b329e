// The corrections of the presence results driven as the operator drives
// them: the guard tree's popup items by name, the dialogs scripted, over a
// real database with hand-made readings of one guard's day and a real work
// database. Each correction is checked in `hcaps` and again in the trees
// after the analysis that follows it.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/tipos_corte.h"
#include "kormant/masterdata/traslados.h"
#include "kormant/presence/correcciones_presencia.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/form_add_horario.h"
#include "kormant/presence/form_insertar_servicio.h"
#include "kormant/presence/form_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTreeView>

#include <gtest/gtest.h>

namespace cp = correcciones_presencia;

namespace {

// Runs the presence window over one fixed day of one guard and checks corrections in the stored
// readings and in the tree. The fixture inserts the readings, Consultar analyses them through the
// scripted filter dialog, Presencia and Servicio make a node current, and Pulsar triggers the
// popup item that acts on that node. Dialog scripts and answers sit in one shared
// DialogosGuionados and must be queued before the action that uses them. After a correction the
// tests look the node up again by its hour instead of keeping the old index.
DialogosGuionados& guionCorr() { return DialogosGuionados::instancia(); }

// The readings, the filter and the expected values share this date. The log check spells it out as
// 02/03/2026, so both have to change together.
const QDate kDiaCorr(2026, 3, 2);
QDateTime A(int h, int m, int s = 0) { return QDateTime(kDiaCorr, QTime(h, m, s)); }

// A manual reading row of hcaps: its point and local time with milliseconds.
struct LecturaCorr {
    qint64 punto;
    QDateTime local;
    // Lets the tests compare whole lists and use contains(). The time counts to the millisecond,
    // which is what tells a service reading at 08:00:00.001 from the next one at 08:00:00.002.
    bool operator==(const LecturaCorr& o) const { return punto == o.punto && local == o.local; }
};
// Used by the test library to print a failed comparison, for example 20000@08:00:00.001; without
// the milliseconds two neighbouring service readings would look the same.
std::ostream& operator<<(std::ostream& os, const LecturaCorr& l)
{
    return os << l.punto << "@" << l.local.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

}  // namespace

// Holds the state the corrections need: the test database, a temporary work database, and global
// settings that SetUp overwrites. The serial, the readings and the generated codes in d_ belong
// together, so a test should take codes from d_ rather than write them out.
class CorreccionesPresencia : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the rest would go on with no usable database.
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        dirAplicacion_ = dir_aplicacion;
        // Points the program at the temporary directory; the service test later reads regoper.log
        // from there.
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        instalacionAntes_ = instalacion;
        instalacion.utc = 0;
        // The work database has to be open before the first analysis, since the presences the tree
        // shows are kept in it (table pres_pun).
        ASSERT_TRUE(AbrirBaseTemporal());
        guionCorr().limpiar();

        // One guard and one day are enough, and Presencia relies on it: it takes row 0 for the
        // guard and row 0 for the day. Three clients and two services are the least the table of
        // readings below can use.
        prueba::OpcionesDatosPresencia o;
        o.desde = kDiaCorr;
        o.dias = 1;
        o.operarios = 1;
        o.clientes = 3;
        o.servicios = 2;
        o.turnos = false;
        o.festivos = false;
        o.contratos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error, false)) << error.toStdString();
        // Set after the generator has filled d_, so the installation has the same serial as the
        // readings inserted below.
        instalacion.nserie = d_.serie;
        // One guard's day (reader 500): client points 10000.., service points
        // 20000 (the guard's default service) and 20001, cut point 30000.
        const qint64 c1 = prueba::kPrimerPuntoCliente, c2 = c1 + 1, c3 = c1 + 2;
        const qint64 s2 = prueba::kPrimerPuntoServicio + 1;
        // Two successive readings of one client point make a presence, and service points between
        // them belong to it. The table gives eight nodes, starting at 08:00, 09:30, 10:40, 11:00,
        // 12:00, 14:00, 16:00 (the cut) and 17:00. Exactly four readings are manual (12:00, 13:00,
        // 15:00 and 17:00), a number the tests count on, so a new manual row here changes their
        // expected sizes.
        const struct {
            qint64 punto;
            QDateTime local;
            bool manual;
        } lecturas[] = {
            {c1, A(8, 0), false},  {c1, A(9, 0), false},                          // default service only
            {c2, A(9, 30), false}, {s2, A(9, 40), false}, {c2, A(10, 30), false},  // a service read by the reader
            {c2, A(10, 40), false}, {c2, A(10, 50), false},                       // at the same client again
            {c3, A(11, 0), false},                                                // open: no exit
            {c1, A(12, 0), true},  {c1, A(13, 0), true},                          // typed by hand
            {c2, A(14, 0), false}, {c2, A(15, 0), true},                          // only the exit typed by hand
            {prueba::kPrimerPuntoCorte, A(16, 0), false},                         // a cut read by the reader
            {c3, A(17, 0), true},  {c3, A(17, 30), false},                        // only the entry typed by hand
        };
        // Increased before each insert, so the fifteen readings get orders 1 to 15, in the same
        // sequence as their times.
        int orden = 0;
        for (const auto& l : lecturas)
            ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, lector_, l.punto, l.local, ++orden, l.manual, &error))
                << error.toStdString();
    }
    // The work database is closed before the base class takes down its own, and the saved
    // installation and directory go back so that later tests do not inherit this serial or a
    // temporary path.
    void TearDown() override
    {
        guionCorr().limpiar();
        CerrarBaseTemporal();
        instalacion = instalacionAntes_;
        dir_aplicacion = dirAplicacion_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }

    // Runs the query as the operator would: the script fills the filter with the single day and
    // accepts it. The final clearing drops messages from the query, so that a test sees only those
    // of its own corrections. A failed ASSERT here leaves this helper but not the calling test.
    void Consultar(TFormPresencia& w)
    {
        guionCorr().guiones << [](QDialog& d) {
            auto& f = static_cast<TFormFiltroPresencia&>(d);
            f.editfechaI->setDate(kDiaCorr);
            f.editfechaF->setDate(kDiaCorr);
            return int(QDialog::Accepted);
        };
        w.Consultar(true);
        ASSERT_EQ(w.UltimoResumen().resultado, TResultadoAnalisis::Completo);
        guionCorr().limpiar();
    }

    // The presence of the day that starts at hh:mm (a cut when asked), made current.
    QModelIndex Presencia(TFormPresencia& w, const QString& hora, bool corte = false)
    {
        // The tree loads its children on demand, so cargarHijos has to come before index() or
        // rowCount() at each level: root, guard, day. Asking for rows without it could find none,
        // even though the data exists.
        TModeloArbolTrabajo& m = *w.modeloOper;
        m.cargarHijos({});
        const QModelIndex guardia = m.index(0, 0);
        m.cargarHijos(guardia);
        const QModelIndex dia = m.index(0, 0, guardia);
        m.cargarHijos(dia);
        for (int i = 0; i < m.rowCount(dia); ++i) {
            const QModelIndex p = m.index(i, 0, dia);
            const auto* n = m.nodo(p);
            // The hour alone is not enough: once a cut is inserted at 08:00, a client's presence
            // and a cut both start then. The client code kCodigoClienteCorte separates them, and
            // corte says which one is wanted.
            if (HoraPres(n->valor(QStringLiteral("inicio"))) == hora
                && (EnteroPres(*n, "cliente") == kCodigoClienteCorte) == corte) {
                // Making the node current is the real purpose for many callers, which ignore the
                // returned index: the popup items and buttons work on the tree's current node.
                w.ArbolOper->setCurrentIndex(p);
                return p;
            }
        }
        // Marks the test as failed without stopping it; the caller gets an invalid index.
        ADD_FAILURE() << "no presence at " << hora.toStdString();
        return {};
    }
    // Makes a service of the given presence current, with fila counted from 0. The presence's
    // children are loaded first, as in Presencia, and the service items of the popup then act on
    // this node.
    QModelIndex Servicio(TFormPresencia& w, const QModelIndex& presencia, int fila)
    {
        w.modeloOper->cargarHijos(presencia);
        const QModelIndex s = w.modeloOper->index(fila, 0, presencia);
        w.ArbolOper->setCurrentIndex(s);
        return s;
    }
    // Turns each service under a presence into one short text so that names, origin and time are
    // compared at once. M marks a service typed by hand (enviado true) and L one that was not,
    // which includes the default service. An hour shared by two manual services reads "Servicio 1
    // M 0h 30m" and "Servicio 2 M 0h 30m".
    QStringList Servicios(TFormPresencia& w, const QModelIndex& presencia)
    {
        QStringList r;
        w.modeloOper->cargarHijos(presencia);
        for (int i = 0; i < w.modeloOper->rowCount(presencia); ++i) {
            const auto* n = w.modeloOper->nodo(w.modeloOper->index(i, 0, presencia));
            r << TextoPres(*n, "nombreservicio") + (BoolPres(*n, "enviado") ? QStringLiteral(" M ") : QStringLiteral(" L "))
                     + formato_hhmm(RealPres(*n, "duracion"));
        }
        return r;
    }
    static QAction* Accion(TFormPresencia& w, const QString& nombre)
    {
        // The items are enabled for the current node before the search, because trigger() does
        // nothing on a disabled action and a state left from an earlier node would mislead the
        // test.
        HabilitarCorreccionesPresencia(w);
        for (QAction* a : w.AccionesCorreccion())
            if (a->text() == nombre)
                return a;
        ADD_FAILURE() << "no item " << nombre.toStdString();
        return nullptr;
    }
    // The popup item triggered as a click on the menu would (a disabled one does nothing).
    static void Pulsar(TFormPresencia& w, const QString& nombre)
    {
        // Accion has already reported a missing item as a failure; the null check only keeps the
        // test from crashing afterwards.
        if (QAction* a = Accion(w, nombre))
            a->trigger();
    }
    // Reads the manual rows of the test's reader from the database, not from the tree. They come
    // in time order, so services added to the 08:00 presence precede the four typed rows, the
    // first of which is at 12:00; that is why mid(0, 2) picks them out.
    QList<LecturaCorr> Manuales()
    {
        QList<LecturaCorr> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select button, localdatetime from hcaps where man = 'T' and reader = ?"
                                                    " order by localdatetime, rorder"),
                               {lector_});
        while (Siguiente(q))
            r << LecturaCorr{q.value(0).toLongLong(), FechaHoraBD(q.value(1))};
        return r;
    }
    static std::function<int(QDialog&)> ElegirServicio(int servicio)
    {
        // The code is captured by value because the script runs later, when the dialog opens,
        // after this function has returned.
        return [servicio](QDialog& d) {
            auto& f = static_cast<TFormInsertarServicio&>(d);
            f.ElegirServicio(servicio);
            f.BAceptarClick();
            // Returns what the dialog decided instead of a fixed Accepted, so a refusal in
            // BAceptarClick is not turned into an acceptance.
            return f.result();
        };
    }

    // Filled by the generator in SetUp: the serial and the codes of the clients and services.
    prueba::DatosPresencia d_;
    const int lector_ = prueba::kPrimerLector;
    QString dirAplicacion_;
    TKorvanel instalacionAntes_;
};

TEST_F(CorreccionesPresencia, ElMenuSeHabilitaSegunElNodo)
{
    TFormPresencia w;
    // Before any result only the cut items are on.
    HabilitarCorreccionesPresencia(w);
    for (QAction* a : w.AccionesCorreccion())
        EXPECT_EQ(a->isEnabled(), a->text() == cp::kInsertarCorte || a->text() == cp::kAnularCorte) << a->text().toStdString();
    Consultar(w);
    // An item being enabled does not mean the correction will be accepted. "Eliminar" is on for
    // the 08:00 presence, although its readings came from the reader and the deletion is refused
    // afterwards with a message. The open presence at 11:00 offers the missing entry or exit
    // instead, and a service node offers only its own two items.
    const struct {
        QString hora;
        int servicio;   // -1: the presence itself
        QStringList activas;
    } casos[] = {
        {QStringLiteral("08:00"), -1,
         {cp::kAnadirServicio, cp::kEliminarPresencia, cp::kObservacionesPresencia}},
        {QStringLiteral("11:00"), -1,   // open, read by the reader
         {cp::kAnadirServicio, cp::kAnadirEntrada, cp::kAnadirSalida, cp::kObservacionesPresencia}},
        {QStringLiteral("08:00"), 0, {cp::kCambiarServicio, cp::kEliminarServicio}},
    };
    for (const auto& c : casos) {
        const QModelIndex p = Presencia(w, c.hora);
        if (c.servicio >= 0)
            Servicio(w, p, c.servicio);
        HabilitarCorreccionesPresencia(w);
        for (QAction* a : w.AccionesCorreccion()) {
            // Both cut items stay on whatever the node is, so they are left out of the lists of
            // expected items.
            const bool siempre = a->text() == cp::kInsertarCorte || a->text() == cp::kAnularCorte;
            EXPECT_EQ(a->isEnabled(), siempre || c.activas.contains(a->text()))
                << c.hora.toStdString() << " " << c.servicio << " " << a->text().toStdString();
        }
    }
}

// The steps build on each other: each block starts from the readings the previous one left, so
// moving or removing a block changes the expected counts and texts of those after it.
TEST_F(CorreccionesPresencia, ServiciosAnadidosCambiadosYEliminados)
{
    TFormPresencia w;
    Consultar(w);
    const int s1 = d_.servicios[0], s2 = d_.servicios[1];
    const qint64 p1 = prueba::kPrimerPuntoServicio, p2 = p1 + 1;

    // The presence at 08:00 has only the default service: adding Servicio 2
    // first turns the default one into a reading of its point, then adds the
    // new one a millisecond later; both share the hour.
    QModelIndex p = Presencia(w, QStringLiteral("08:00"));
    // The default service takes the whole presence, 08:00 to 09:00, and has no reading of its own,
    // hence L.
    ASSERT_EQ(Servicios(w, p), QStringList{QStringLiteral("Servicio 1 L 1h 00m")});
    guionCorr().guiones << ElegirServicio(s2);
    Pulsar(w, cp::kAnadirServicio);
    EXPECT_EQ(Manuales().mid(0, 2), (QList<LecturaCorr>{{p1, A(8, 0).addMSecs(1)}, {p2, A(8, 0).addMSecs(2)}}));
    EXPECT_EQ(w.modeloOper->nodo(w.ArbolOper->currentIndex())->valor(QStringLiteral("servicio")).toInt(), s2)
        << "the cursor goes to the new service";
    p = Presencia(w, QStringLiteral("08:00"));
    // The 60 minutes are divided equally between the two services, 30 each, and both are now M
    // because each has a manual reading.
    EXPECT_EQ(Servicios(w, p), (QStringList{QStringLiteral("Servicio 1 M 0h 30m"), QStringLiteral("Servicio 2 M 0h 30m")}));
    // The next analysis reads the same from the readings.
    w.Reanalizar();
    p = Presencia(w, QStringLiteral("08:00"));
    EXPECT_EQ(Servicios(w, p), (QStringList{QStringLiteral("Servicio 1 M 0h 30m"), QStringLiteral("Servicio 2 M 0h 30m")}));
    EXPECT_EQ(EnteroPres(*w.modeloOper->nodo(p), "cont_servicios"), 2);

    // The same service twice is refused with its name.
    guionCorr().guiones << ElegirServicio(s2);
    // The dialog itself accepts the service; the refusal comes from the correction, which finds it
    // already in the presence.
    Pulsar(w, cp::kAnadirServicio);
    EXPECT_EQ(guionCorr().ultimoTexto(), QStringLiteral("El servicio \"Servicio 2\" ya existe en esta presencia"));
    EXPECT_EQ(Manuales().size(), 6);   // the two above and the four typed in the fixture

    // A service read by the reader cannot be deleted, but can be changed:
    // its reading moves to the new point and the change is on record.
    p = Presencia(w, QStringLiteral("09:30"));
    Servicio(w, p, 0);
    // Emptied so that the text checked next can only come from this deletion.
    guionCorr().mensajes.clear();
    Pulsar(w, cp::kEliminarServicio);
    EXPECT_EQ(guionCorr().ultimoTexto(), QStringLiteral("Sólo se permite elimianr servicios introducidos manualmente."));
    guionCorr().guiones << ElegirServicio(s1);
    Pulsar(w, cp::kCambiarServicio);
    QSqlQuery leida = Ejecutar(db(), QStringLiteral("select button, man from hcaps where reader = ? and localdatetime = ?"),
                               {lector_, A(9, 40)});
    ASSERT_TRUE(Siguiente(leida));
    EXPECT_EQ(leida.value(0).toLongLong(), p1);
    // The reading keeps its mark as read by the reader, and its time, so only the point differs.
    // That is also why the service still shows as L.
    EXPECT_EQ(TextoBD(leida.value(1)), QStringLiteral("F"));
    // The service was read at 09:40, yet it counts for the full hour from 09:30 to 10:30, being
    // the only one in the presence.
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("09:30"))), QStringList{QStringLiteral("Servicio 1 L 1h 00m")});
    QFile log(tmp_.path() + QStringLiteral("/regoper.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString linea = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(linea.contains(QStringLiteral("lector %1 de 02/03/2026 09:40:00.000").arg(lector_))) << linea.toStdString();
    // With the fixture's points this reads "punto 20001 -> 20000", the old point first and the new
    // one second.
    EXPECT_TRUE(linea.contains(QStringLiteral("punto %1 -> %2").arg(p2).arg(p1))) << linea.toStdString();
    EXPECT_TRUE(linea.contains(QStringLiteral(" (u:"))) << "the user who changed it";
    w.Reanalizar();
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("09:30"))), QStringList{QStringLiteral("Servicio 1 L 1h 00m")});

    // Deleting the manual services: the first leaves the whole hour to the
    // other; the last sets the count to 0 and changes no duration.
    p = Presencia(w, QStringLiteral("08:00"));
    Servicio(w, p, 1);
    // 6 is the answer that lets the deletion go ahead; in the deletion test below, 7 is the one
    // that stops it.
    guionCorr().respuestas << 6;
    Pulsar(w, cp::kEliminarServicio);
    EXPECT_EQ(guionCorr().mensajes.last().texto, QStringLiteral("¿Está seguro?"));
    p = Presencia(w, QStringLiteral("08:00"));
    // The 30 minutes of the deleted service return to the other, which goes back to a full hour
    // but stays manual.
    EXPECT_EQ(Servicios(w, p), QStringList{QStringLiteral("Servicio 1 M 1h 00m")});
    Servicio(w, p, 0);
    guionCorr().respuestas << 6;
    Pulsar(w, cp::kEliminarServicio);
    p = Presencia(w, QStringLiteral("08:00"));
    EXPECT_TRUE(Servicios(w, p).isEmpty());
    EXPECT_EQ(EnteroPres(*w.modeloOper->nodo(p), "cont_servicios"), 0);
    // Six manual rows less the two deleted services leave the four of the fixture.
    EXPECT_EQ(Manuales().size(), 4) << "both manual service readings are gone";
    // Analysed again, the presence has its default service back.
    w.Reanalizar();
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("08:00"))), QStringList{QStringLiteral("Servicio 1 L 1h 00m")});

    // Service corrections are refused on a cut.
    Presencia(w, QStringLiteral("16:00"), true);
    guionCorr().mensajes.clear();
    // The message can only appear if the item is enabled on a cut, as triggering a disabled one
    // shows nothing; the refusal belongs to the correction.
    Pulsar(w, cp::kAnadirServicio);
    EXPECT_EQ(guionCorr().ultimoTexto(), QStringLiteral("No permitido en un punto de corte"));
}

// A service added after deleting the first of two manual ones: the moment
// its count points to still holds the other's reading, so it takes the next.
TEST_F(CorreccionesPresencia, ServicioAnadidoTrasBorrarOtroNoPisaLaLecturaVecina)
{
    TFormPresencia w;
    Consultar(w);
    const int s1 = d_.servicios[0], s2 = d_.servicios[1];
    const qint64 p1 = prueba::kPrimerPuntoServicio, p2 = p1 + 1;
    Presencia(w, QStringLiteral("08:00"));
    guionCorr().guiones << ElegirServicio(s2);
    Pulsar(w, cp::kAnadirServicio);
    Servicio(w, Presencia(w, QStringLiteral("08:00")), 0);
    guionCorr().respuestas << 6;
    Pulsar(w, cp::kEliminarServicio);
    // Deleting Servicio 1 does not move the other reading: it stays at 08:00:00.002, and
    // 08:00:00.001 is now free.
    ASSERT_EQ(Manuales().mid(0, 1), (QList<LecturaCorr>{{p2, A(8, 0).addMSecs(2)}}));
    guionCorr().limpiar();
    Presencia(w, QStringLiteral("08:00"));
    guionCorr().guiones << ElegirServicio(s1);
    Pulsar(w, cp::kAnadirServicio);
    // One service is left, so the count leads to 08:00:00.002, which is taken; the new reading
    // goes to 08:00:00.003. Writing to .002 would collide with the reading of Servicio 2.
    EXPECT_EQ(Manuales().mid(0, 2), (QList<LecturaCorr>{{p2, A(8, 0).addMSecs(2)}, {p1, A(8, 0).addMSecs(3)}}));
    // Servicio 2 comes first because its reading is earlier; the order follows the moments, not
    // the codes.
    const QStringList ambos{QStringLiteral("Servicio 2 M 0h 30m"), QStringLiteral("Servicio 1 M 0h 30m")};
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("08:00"))), ambos);
    w.Reanalizar();
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("08:00"))), ambos);
}

// Tries the dialog without running it: BAceptarClick is called directly and result() shows whether
// it would close. The same dialog goes through both refusals before a valid choice, so a refusal
// must leave it usable.
TEST_F(CorreccionesPresencia, ElDialogoDeServiciosRechazaSinServicioOSinPunto)
{
    // A service with no point to read could not be stored as a reading, since a row of hcaps
    // identifies the service by its point.
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), QStringLiteral("insert into services (name, price, pricemode) values ('Sin punto', 1, 1)")));
    TFormInsertarServicio d(db());
    d.Excluir(d_.servicios[0]);
    EXPECT_EQ(d.combo_servicio->findData(d_.servicios[0]), -1) << "the service being changed is not offered";
    EXPECT_EQ(d.combo_servicio->itemText(0), QStringLiteral("(Seleccionar)"));
    d.BAceptarClick();
    EXPECT_EQ(guionCorr().ultimoTexto(), QStringLiteral("Debe seleccionar algún servicio"));
    ASSERT_TRUE(d.ElegirServicio(d.combo_servicio->itemData(d.combo_servicio->findText(QStringLiteral("Sin punto"))).toInt()));
    d.BAceptarClick();
    EXPECT_TRUE(guionCorr().ultimoTexto().startsWith(QStringLiteral("El servicio no tiene ningún punto asignado.")));
    EXPECT_NE(d.result(), QDialog::Accepted);
    // This service was inserted with pricemode 1, and PorVisita answers true for it.
    EXPECT_TRUE(d.PorVisita());
    ASSERT_TRUE(d.ElegirServicio(d_.servicios[1]));
    EXPECT_EQ(d.Punto(), prueba::kPrimerPuntoServicio + 1);
    d.BAceptarClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(CorreccionesPresencia, PresenciasEliminadasSoloSiSeTeclearon)
{
    TFormPresencia w;
    Consultar(w);
    // The cases run in this order on one window. The 14:00 presence appears twice: answer 7 must
    // leave it intact so that answer 6 can then delete its manual exit. It is the only one that
    // asks; at 12:00 both readings are manual, and at 17:00 the entry is.
    const struct {
        QString hora;
        QList<int> respuestas;    // to the question, when asked
        bool pregunta;
        bool borrada;
        QString aviso;            // the last message
    } casos[] = {
        {QStringLiteral("08:00"), {}, false, false, QStringLiteral("No se ha podido eliminar la presencia.")},
        {QStringLiteral("14:00"), {7}, true, false, QStringLiteral("No se ha podido eliminar la presencia.")},
        {QStringLiteral("14:00"), {6}, true, true, {}},
        {QStringLiteral("12:00"), {}, false, true, {}},
        {QStringLiteral("17:00"), {}, false, true, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.hora.toStdString());
        guionCorr().limpiar();
        guionCorr().respuestas = c.respuestas;
        // The count is taken for each case, as earlier cases have already removed manual rows.
        const int antes = Manuales().size();
        Presencia(w, c.hora);
        Pulsar(w, cp::kEliminarPresencia);
        bool pregunto = false;
        // The question is searched for among all the messages, since after a negative answer the
        // refusal follows it and ultimoTexto() would give only that.
        for (const auto& m : guionCorr().mensajes)
            pregunto = pregunto || m.texto == QStringLiteral("¿Desea eliminar la presencia?");
        EXPECT_EQ(pregunto, c.pregunta);
        EXPECT_EQ(Manuales().size() < antes, c.borrada);
        if (!c.aviso.isEmpty()) {
            EXPECT_EQ(guionCorr().ultimoTexto(), c.aviso);
        }
    }
    // Readings not typed by hand say why first.
    guionCorr().limpiar();
    Presencia(w, QStringLiteral("08:00"));
    Pulsar(w, cp::kEliminarPresencia);
    // The reason comes first and the general refusal after it, hence two messages and no question.
    ASSERT_EQ(guionCorr().mensajes.size(), 2);
    EXPECT_EQ(guionCorr().mensajes.first().texto,
              QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada."));
    // The analysis that followed shows the day without them: the 14:00 entry
    // is now open and the 12:00 presence is gone.
    const QModelIndex abierta = Presencia(w, QStringLiteral("14:00"));
    // Only the manual 15:00 exit was deleted. The 14:00 entry, read by the reader, remains without
    // its pair and raises the open-presence alarm.
    EXPECT_EQ(EnteroPres(*w.modeloOper->nodo(abierta), "alarma"), 1);
    TModeloArbolTrabajo& m = *w.modeloOper;
    const QModelIndex dia = abierta.parent();
    // Presencia has already loaded this day's children, so its rows can be walked directly.
    for (int i = 0; i < m.rowCount(dia); ++i)
        EXPECT_NE(HoraPres(m.nodo(m.index(i, 0, dia))->valor(QStringLiteral("inicio"))), QStringLiteral("12:00"));
}

TEST_F(CorreccionesPresencia, SalidaAnadidaCierraLaPresenciaAbierta)
{
    TFormPresencia w;
    Consultar(w);
    Presencia(w, QStringLiteral("11:00"));
    // The expectations on the dialog sit in the script because the dialog only exists while Pulsar
    // is running.
    guionCorr().guiones << [](QDialog& d) {
        auto& f = static_cast<TFormAddHorario&>(d);
        EXPECT_EQ(f.windowTitle(), cp::kAnadirSalida);
        EXPECT_FALSE(f.horai->isEnabled()) << "the entry is the one read";
        EXPECT_FALSE(f.combo_operarios->isEnabled());
        EXPECT_EQ(f.horai->time(), QTime(11, 0));
        f.horaf->setTime(QTime(11, 45));
        f.BOkClick();
        return f.result();
    };
    Pulsar(w, cp::kAnadirSalida);
    const QModelIndex p = Presencia(w, QStringLiteral("11:00"));
    const auto* n = w.modeloOper->nodo(p);
    EXPECT_EQ(HoraPres(n->valor(QStringLiteral("fin"))), QStringLiteral("11:45"));
    EXPECT_EQ(EnteroPres(*n, "alarma"), 0);
    // One typed reading is enough for the presence to count as manual, although its entry came
    // from the reader.
    EXPECT_TRUE(BoolPres(*n, "enviado"));
}

// An open presence whose one reading was really the exit: the entry is
// typed before it, the exit stays the reading, and the analysis closes it.
TEST_F(CorreccionesPresencia, EntradaAnadidaAntesDeLaLecturaCierraLaPresencia)
{
    TFormPresencia w;
    Consultar(w);
    Presencia(w, QStringLiteral("11:00"));
    guionCorr().guiones << [](QDialog& d) {
        auto& f = static_cast<TFormAddHorario&>(d);
        EXPECT_EQ(f.windowTitle(), cp::kAnadirEntrada);
        EXPECT_FALSE(f.horaf->isEnabled()) << "the exit is the one read";
        EXPECT_FALSE(f.combo_clientes->isEnabled());
        EXPECT_EQ(f.horaf->time(), QTime(11, 0));
        // 10:55 falls between the end of the previous presence at 10:50 and the reading at 11:00,
        // so the new entry does not cut into another presence.
        f.horai->setTime(QTime(10, 55));
        f.BOkClick();
        return f.result();
    };
    Pulsar(w, cp::kAnadirEntrada);
    EXPECT_TRUE(Manuales().contains(LecturaCorr{prueba::kPrimerPuntoCliente + 2, A(10, 55)}));
    // The presence now starts at the typed entry, so it is looked up at 10:55; the reading at
    // 11:00 has become its end.
    const QModelIndex p = Presencia(w, QStringLiteral("10:55"));
    const auto* n = w.modeloOper->nodo(p);
    EXPECT_EQ(HoraPres(n->valor(QStringLiteral("fin"))), QStringLiteral("11:00"));
    EXPECT_EQ(EnteroPres(*n, "alarma"), 0);
}

// "Insertar presencia" from a presence: the guard chosen, both times starting
// at the presence's moment and nothing locked; the analysis shows the new one.
TEST_F(CorreccionesPresencia, PresenciaInsertadaDesdeOtraDelOperario)
{
    TFormPresencia w;
    Consultar(w);
    Presencia(w, QStringLiteral("12:00"));
    // Another client than the one at 12:00, so the final check shows that the dialog's choice was
    // used and not the starting presence's client.
    const int cliente = d_.clientes[2];
    guionCorr().guiones << [cliente](QDialog& d) {
        auto& f = static_cast<TFormAddHorario&>(d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Insertar presencia"));
        EXPECT_TRUE(f.horai->isEnabled());
        EXPECT_TRUE(f.horaf->isEnabled());
        EXPECT_TRUE(f.combo_clientes->isEnabled());
        EXPECT_EQ(f.horai->time(), QTime(12, 0));
        EXPECT_EQ(f.horaf->time(), QTime(12, 0));
        f.ElegirCliente(cliente);
        // 18:00 to 19:15 lies after the day's last reading at 17:30, so the inserted pair cannot
        // mix with existing ones.
        f.horai->setTime(QTime(18, 0));
        f.horaf->setTime(QTime(19, 15));
        f.BOkClick();
        return f.result();
    };
    w.BInsertarPresencia->click();
    const QModelIndex p = Presencia(w, QStringLiteral("18:00"));
    const auto* n = w.modeloOper->nodo(p);
    EXPECT_EQ(HoraPres(n->valor(QStringLiteral("fin"))), QStringLiteral("19:15"));
    EXPECT_EQ(EnteroPres(*n, "cliente"), cliente);
    EXPECT_TRUE(BoolPres(*n, "enviado"));
}

TEST_F(CorreccionesPresencia, CortesInsertadosYAnulados)
{
    TFormPresencia w;
    Consultar(w);
    const qint64 corte = prueba::kPrimerPuntoCorte;
    // Builds the script for inserting a cut. A default QDateTime is invalid and leaves the time
    // the dialog offers; a valid one replaces it. The inner lambda copies the time, as it runs
    // after this call has returned.
    auto insertar = [](const QDateTime& hora) {
        return [hora](QDialog& d) {
            auto& f = static_cast<TFormInsertarCorte&>(d);
            EXPECT_TRUE(f.combotipo->isEnabled()) << "a client's presence does not fix the type";
            f.combotipo->setCurrentIndex(0);
            if (hora.isValid())
                f.hora->setDateTime(hora);
            f.BAceptarClick();
            return f.result();
        };
    };
    // At the time the dialog offers (the presence's own entry) the entry
    // reading stays and the cut takes the next order of that second.
    Presencia(w, QStringLiteral("08:00"));
    guionCorr().guiones << insertar({});
    Pulsar(w, cp::kInsertarCorte);
    QSqlQuery e = Ejecutar(db(), QStringLiteral("select button from hcaps where reader = ? and localdatetime = ? order by rorder"),
                           {lector_, A(8, 0)});
    QList<qint64> puntos;
    while (Siguiente(e))
        puntos << e.value(0).toLongLong();
    // Both rows have exactly the time 08:00:00, so only rorder separates them: the client's entry
    // first, the cut second.
    EXPECT_EQ(puntos, (QList<qint64>{prueba::kPrimerPuntoCliente, corte}));
    // Between two presences.
    Presencia(w, QStringLiteral("09:30"));
    // 10:35 lies between the exit at 10:30 and the next entry at 10:40, so the cut splits no
    // presence.
    guionCorr().guiones << insertar(A(10, 35));
    Pulsar(w, cp::kInsertarCorte);
    EXPECT_TRUE(Manuales().contains(LecturaCorr{corte, A(10, 35)}));
    Presencia(w, QStringLiteral("10:35"), true);
    EXPECT_TRUE(BoolPres(*w.modeloOper->nodo(w.ArbolOper->currentIndex()), "enviado"));

    // Cancelling: refused on a client's presence and on a cut the reader
    // read; the manual ones ask with the item's caption and go.
    const struct {
        // The first two cases are refusals and the last two deletions. At 08:00 the presence and
        // the cut share the hour, so corte has to be true to reach the cut.
        QString hora;
        bool corte;
        QString mensaje;
    } casos[] = {
        {QStringLiteral("09:30"), false, QStringLiteral("No es un punto de corte.")},
        {QStringLiteral("16:00"), true, QStringLiteral("El corte no ha sido introducido manualmente.")},
        {QStringLiteral("10:35"), true, QStringLiteral("¿Anular corte?")},
        {QStringLiteral("08:00"), true, QStringLiteral("¿Anular corte?")},
    };
    for (const auto& c : casos) {
        guionCorr().limpiar();
        // The answer is queued for the refusals too; if one of them wrongly asked, its first
        // message would differ from the expected one.
        guionCorr().respuestas << 6;
        Presencia(w, c.hora, c.corte);
        Pulsar(w, cp::kAnularCorte);
        ASSERT_FALSE(guionCorr().mensajes.isEmpty());
        EXPECT_EQ(guionCorr().mensajes.first().texto, c.mensaje) << c.hora.toStdString();
    }
    // Looks for the cut's point under any reader, so a manual cut left anywhere would show up as a
    // second row.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select localdatetime from hcaps where button = ?"), {corte});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(FechaHoraBD(q.value(0)), A(16, 0)) << "only the cut read by the reader stays";
    EXPECT_FALSE(Siguiente(q));
    QSqlQuery entrada = Ejecutar(db(), QStringLiteral("select count(*) from hcaps where reader = ? and localdatetime = ?"),
                                 {lector_, A(8, 0)});
    ASSERT_TRUE(Siguiente(entrada));
    // Before the deletion there were two rows at this time, the entry and the cut; one left means
    // that only the cut went.
    EXPECT_EQ(entrada.value(0).toInt(), 1) << "the entry at 08:00 was never touched";

    // A cut's own type is chosen and locked.
    Presencia(w, QStringLiteral("16:00"), true);
    guionCorr().guiones << [](QDialog& d) {
        auto& f = static_cast<TFormInsertarCorte&>(d);
        EXPECT_FALSE(f.combotipo->isEnabled());
        EXPECT_EQ(f.Punto(), prueba::kPrimerPuntoCorte);
        return int(QDialog::Rejected);
    };
    Pulsar(w, cp::kInsertarCorte);
    // An empty queue shows that the dialog did open and ran the script; otherwise the expectations
    // inside it would have been skipped unnoticed.
    EXPECT_TRUE(guionCorr().guiones.isEmpty());
}

TEST_F(CorreccionesPresencia, ComentariosYTrasladoEsperado)
{
    TFormPresencia w;
    Consultar(w);
    Presencia(w, QStringLiteral("09:30"));
    guionCorr().guiones << [](QDialog& d) {
        auto& f = static_cast<TFormObservaciones&>(d);
        EXPECT_TRUE(f.Label1->isHidden());
        // The quotes in the text check that it is stored unchanged, as quotes would end a string
        // placed directly in an SQL statement.
        f.Memo1->setPlainText(QStringLiteral("Llave 'B' perdida"));
        return int(QDialog::Accepted);
    };
    Pulsar(w, cp::kObservacionesPresencia);
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select comments from hcaps where reader = ? and localdatetime = ?"), {lector_, A(9, 30)});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("Llave 'B' perdida"));
    // The tree marks a commented presence at once, before any new analysis, with these four
    // characters in front of its text.
    EXPECT_EQ(w.modeloOper->data(w.ArbolOper->currentIndex(), Qt::DisplayRole).toString().left(4), QStringLiteral("(!) "));
    w.Reanalizar();
    // After a new analysis the comment has to come from hcaps, which shows it was not kept only in
    // the tree.
    EXPECT_EQ(TextoPres(*w.modeloOper->nodo(Presencia(w, QStringLiteral("09:30"))), "observaciones"),
              QStringLiteral("Llave 'B' perdida"));

    // Journey refusals, then a defined one written into the presence.
    const struct {
        // Each case lacks a usable pair of clients: 08:00 has no presence before it, 16:00 is a
        // cut, and the presence before 10:40 is at the same client.
        QString hora;
        bool corte;
        QString mensaje;
    } casos[] = {
        {QStringLiteral("08:00"), false, QStringLiteral("No se puede definir un traslado con el primer cliente.")},
        {QStringLiteral("16:00"), true, QStringLiteral("No se pueden definir traslados desde / hasta un punto de corte.")},
        {QStringLiteral("10:40"), false,
         QStringLiteral("El cliente de origen es el mismo que el de destino.\r\nNo se puede definir el traslado.")},
    };
    for (const auto& c : casos) {
        guionCorr().limpiar();
        Presencia(w, c.hora, c.corte);
        w.BTraslado->click();
        EXPECT_EQ(guionCorr().ultimoTexto(), c.mensaje) << c.hora.toStdString();
        // The refusal comes before the journeys window opens, so no dialog may have run.
        EXPECT_TRUE(guionCorr().dialogosEjecutados.isEmpty());
    }
    // Client 1 to client 2 has a reference of 15 minutes (+10 % margin):
    // the journeys window opens on it and the presence takes it.
    EjecutarSqlTemporal(QStringLiteral("update pres_pun set trasladoesperado = 0, alarmatraslado = 0"));
    guionCorr().limpiar();
    Presencia(w, QStringLiteral("09:30"));
    w.BTraslado->click();
    EXPECT_EQ(guionCorr().dialogosEjecutados, QStringList{QStringLiteral("FormTraslados")});
    const auto* n = w.modeloOper->nodo(w.ArbolOper->currentIndex());
    // Level 2 is a presence, below the guard (0) and the day (1).
    ASSERT_EQ(n->nivel, 2);
    const double esperado = TrasladoEsperado(d_.clientes[0], d_.clientes[1]);
    // Times are fractions of a day, so 15 minutes is 15 / 1440, about 0.0104. Only a lower bound
    // is checked, because the margin is added on top.
    EXPECT_GE(esperado, 15 / 1440.0);
    EXPECT_DOUBLE_EQ(RealPres(*n, "trasladoesperado"), esperado);
    // The guard left client 1 at 09:00 and entered client 2 at 09:30, a real journey of 30
    // minutes. The update above set both columns to 0, so the expected time read here was written
    // by the button.
    EXPECT_EQ(EnteroPres(*n, "alarmatraslado"), TrasladoExcedido(30 / 1440.0, esperado) ? 1 : 0);
}

TEST_F(CorreccionesPresencia, CambiarElServicioPorDefectoNoTocaLaEntrada)
{
    TFormPresencia w;
    Consultar(w);
    const QModelIndex p = Presencia(w, QStringLiteral("08:00"));
    Servicio(w, p, 0);
    // The test depends on this: a default service has no reading of its own, so there is no row
    // whose point could simply be changed.
    ASSERT_TRUE(BoolPres(*w.modeloOper->nodo(w.ArbolOper->currentIndex()), "defecto"));
    guionCorr().guiones << ElegirServicio(d_.servicios[1]);
    Pulsar(w, cp::kCambiarServicio);
    // The entry reading keeps its point; the chosen service is a new
    // manual reading just after it.
    QSqlQuery e = Ejecutar(db(), QStringLiteral("select button from hcaps where reader = ? and localdatetime = ?"), {lector_, A(8, 0)});
    ASSERT_TRUE(Siguiente(e));
    EXPECT_EQ(e.value(0).toLongLong(), prueba::kPrimerPuntoCliente);
    // Stored one millisecond after the entry, so the entry still comes first and opens the
    // presence.
    EXPECT_TRUE(Manuales().contains(LecturaCorr{prueba::kPrimerPuntoServicio + 1, A(8, 0).addMSecs(1)}));
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("08:00"))), QStringList{QStringLiteral("Servicio 2 M 1h 00m")});
    w.Reanalizar();
    EXPECT_EQ(Servicios(w, Presencia(w, QStringLiteral("08:00"))), QStringList{QStringLiteral("Servicio 2 M 1h 00m")});
    // The presence still closes with the 09:00 reading, which shows that its entry kept the
    // client's point and the pair was not broken.
    EXPECT_EQ(HoraPres(w.modeloOper->nodo(Presencia(w, QStringLiteral("08:00")))->valor(QStringLiteral("fin"))),
              QStringLiteral("09:00"));
}
