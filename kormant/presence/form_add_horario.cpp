/*
 * Records a worker's presence at a client by hand, as an entry and an exit reading stored in hcaps
 * with man set to 'T'. The constructor fills both moments with the current time and loads the two
 * combos; the opener may then preselect records, fix either moment or disable one of them. Tipo
 * has to be set before the dialog is shown, since showEvent closes it otherwise. BOkClick checks
 * the values, looks up the reader and the point for each enabled moment and inserts the readings
 * in one transaction. With Tipo 'H' the client supplies the reader and the worker the point; with
 * any other type it is the other way round.
 */
#include "kormant/presence/form_add_horario.h"

#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/capturas.h"
#include "shared/conjuntos_datos.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The record's code sits in Qt::UserRole, where addItem puts it and where findData and currentData
// look by default, so the two worker flags take the roles after it.
constexpr int kRolTurnosAddHorario = Qt::UserRole + 1;
constexpr int kRolCorteNocheAddHorario = Qt::UserRole + 2;

// Outcome of one manual reading's insert.
enum class ResultadoInsercionHorario { Grabada, Conflicto, Error };

// A key clash on the readings table: another reading of that reader at that
// local second. Firebird reports it as SQLCODE -803 ("violation of PRIMARY or
// UNIQUE KEY constraint").
bool EsConflictoClaveHorario(const QSqlError& e)
{
    // The native code is tried first; the text search below catches a clash whose code is missing
    // or comes in another form.
    const QString codigo = e.nativeErrorCode().trimmed();
    if (codigo == QLatin1String("-803") || codigo == QLatin1String("335544665") || codigo == QLatin1String("335544349"))
        return true;
    const QString texto = e.databaseText() + QLatin1Char(' ') + e.driverText();
    return texto.contains(QLatin1String("PRIMARY or UNIQUE KEY"), Qt::CaseInsensitive)
           || texto.contains(QLatin1String("violation of PRIMARY"), Qt::CaseInsensitive);
}

QPushButton* BotonAddHorario(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

}  // namespace

TFormAddHorario::TFormAddHorario(QWidget* parent) : TFormAddHorario(ConexionPrincipal(), parent) {}

// crearControles has to come first, because styling, translation, the initial dates and the lists
// all work on the widgets it creates.
TFormAddHorario::TFormAddHorario(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormAddHorario"));
    setWindowTitle(QStringLiteral("Insertar fichaje"));
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Null stands for "not chosen yet"; showEvent refuses to go on with it, so a forgotten
    // assignment shows at once instead of mixing up reader and point.
    Tipo = QChar();
    const QDateTime ahora = Ahora();
    {
        // The change handlers are already connected, so the signals are held back while the four
        // controls get their starting values; otherwise setting one would adjust another halfway
        // through.
        const QSignalBlocker b1(fechai), b2(fechaf), b3(horai), b4(horaf);
        fechai->setDate(ahora.date());
        fechaf->setDate(ahora.date());
        // Rebuilt without milliseconds, which the HH:mm:ss display would hide from the user.
        const QTime hora(ahora.time().hour(), ahora.time().minute(), ahora.time().second());
        horai->setTime(hora);
        horaf->setTime(hora);
    }
    abrirListas();
}

TFormAddHorario::~TFormAddHorario()
{
    // An exception leaving a destructor would end the program, so a failure here is only reported.
    try {
        CerrarDataSets(this);
    } catch (const std::exception&) {
        AlertaProgramacion(QStringLiteral("Error en llamada a CerrarDataSets(FormAddHorario)"));
    }
}

// Ends by connecting the signals, once all the controls the handlers touch exist. horaf has no
// handler: the exit time follows the entry time, but never the reverse.
void TFormAddHorario::crearControles()
{
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    auto etiqueta = [this](const char* nombre, const QString& texto) {
        auto* l = new QLabel(texto, this);
        l->setObjectName(QString::fromLatin1(nombre));
        return l;
    };
    combo_operarios = new QComboBox(this);
    combo_operarios->setObjectName(QStringLiteral("combo_operarios"));
    combo_clientes = new QComboBox(this);
    combo_clientes->setObjectName(QStringLiteral("combo_clientes"));
    for (QComboBox* c : {combo_operarios, combo_clientes}) {
        c->setMinimumWidth(260);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    Label_entrada = etiqueta("Label_entrada", QStringLiteral("Entrada"));
    Label_salida = etiqueta("Label_salida", QStringLiteral("Salida"));
    fechai = new QDateEdit(this);
    fechai->setObjectName(QStringLiteral("fechai"));
    fechaf = new QDateEdit(this);
    fechaf->setObjectName(QStringLiteral("fechaf"));
    for (QDateEdit* d : {fechai, fechaf}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    horai = new QTimeEdit(this);
    horai->setObjectName(QStringLiteral("horai"));
    horaf = new QTimeEdit(this);
    horaf->setObjectName(QStringLiteral("horaf"));
    for (QTimeEdit* t : {horai, horaf})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    g->addWidget(etiqueta("Label_operario", QStringLiteral("Operario:")), 0, 0);
    g->addWidget(combo_operarios, 0, 1, 1, 2);
    g->addWidget(etiqueta("Label_cliente", QStringLiteral("Cliente:")), 1, 0);
    g->addWidget(combo_clientes, 1, 1, 1, 2);
    g->addWidget(Label_entrada, 2, 0);
    g->addWidget(fechai, 2, 1);
    g->addWidget(horai, 2, 2);
    g->addWidget(Label_salida, 3, 0);
    g->addWidget(fechaf, 3, 1);
    g->addWidget(horaf, 3, 2);
    v->addLayout(g);
    BOk = BotonAddHorario(this, "BOk", QStringLiteral("Aceptar"));
    BCancelar = BotonAddHorario(this, "BCancelar", QStringLiteral("Cancelar"));
    BOk->setDefault(true);
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(BOk);
    pie->addWidget(BCancelar);
    v->addLayout(pie);
    connect(fechai, &QDateEdit::dateChanged, this, [this] { fechaiChange(); });
    connect(fechaf, &QDateEdit::dateChanged, this, [this] { fechafChange(); });
    connect(horai, &QTimeEdit::timeChanged, this, [this] { horaiChange(); });
    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// Refills both combos and leaves them without a selection. Records with disabled set to 'T' are
// left out, and so are those where it is null, since in SQL a comparison with null is not true.
void TFormAddHorario::abrirListas()
{
    combo_operarios->clear();
    combo_clientes->clear();
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name, turns, nightcut\nfrom workers\n"
                                                   "where disabled <> 'T'\norder by name"));
        while (Siguiente(q)) {
            // The code travels as the item's data and the two flags are added under their own
            // roles, so BOkClick can apply the shift and midnight rules without querying the
            // worker again.
            combo_operarios->addItem(TextoBD(q.value(1)), q.value(0).toInt());
            const int i = combo_operarios->count() - 1;
            combo_operarios->setItemData(i, BooleanoBD(q.value(2)), kRolTurnosAddHorario);
            combo_operarios->setItemData(i, BooleanoBD(q.value(3)), kRolCorteNocheAddHorario);
        }
        q = Ejecutar(db_, QStringLiteral("select code, name\nfrom clients\nwhere disabled <> 'T'\norder by name"));
        while (Siguiente(q))
            combo_clientes->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const ErrorBaseDatos& e) {
        // Both queries share the try block, so if the workers fail the client list stays empty
        // too. The dialog still opens, but BOkClick accepts nothing without a selection in both
        // combos.
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    // A combo box selects its first item by itself when it is filled. Clearing that makes the user
    // choose, rather than storing a reading for whoever comes first by name.
    combo_operarios->setCurrentIndex(-1);
    combo_clientes->setCurrentIndex(-1);
}

// A code that is not listed, such as a disabled worker's, gives index -1: the previous selection
// is cleared and the result is false.
bool TFormAddHorario::ElegirOperario(int codigo)
{
    const int i = combo_operarios->findData(codigo);
    combo_operarios->setCurrentIndex(i);
    return i >= 0;
}

bool TFormAddHorario::ElegirCliente(int codigo)
{
    const int i = combo_clientes->findData(codigo);
    combo_clientes->setCurrentIndex(i);
    return i >= 0;
}

// Returns 0 when nothing is selected, so callers must not take 0 for a worker's code.
int TFormAddHorario::OperarioElegido() const
{
    return combo_operarios->currentIndex() >= 0 ? combo_operarios->currentData().toInt() : 0;
}

int TFormAddHorario::ClienteElegido() const
{
    return combo_clientes->currentIndex() >= 0 ? combo_clientes->currentData().toInt() : 0;
}

// Signals are blocked so that horaiChange does not copy this time over the exit and fechaiChange
// does not move the exit date. FijarEntrada and FijarSalida can therefore be called in either
// order; whether the entry comes before the exit is checked later, in BOkClick.
void TFormAddHorario::FijarEntrada(const QDateTime& momento)
{
    const QSignalBlocker b1(fechai), b2(horai);
    fechai->setDate(momento.date());
    horai->setTime(momento.time());
}

void TFormAddHorario::FijarSalida(const QDateTime& momento)
{
    const QSignalBlocker b1(fechaf), b2(horaf);
    fechaf->setDate(momento.date());
    horaf->setTime(momento.time());
}

// Date and time are switched together because BOkClick looks only at the time control to decide
// whether a reading is written. A disabled moment still counts in the checks against the other
// one.
void TFormAddHorario::ActivarEntrada(bool activa)
{
    fechai->setEnabled(activa);
    horai->setEnabled(activa);
}

void TFormAddHorario::ActivarSalida(bool activa)
{
    fechaf->setEnabled(activa);
    horaf->setEnabled(activa);
}

// Pushes the exit date forward when the entry passes it: with both on the 10th, choosing the 12th
// as entry moves the exit to the 12th. That change calls fechafChange, which finds equal dates and
// stops, so the two handlers do not loop.
void TFormAddHorario::fechaiChange()
{
    if (fechai->date() > fechaf->date())
        fechaf->setDate(fechai->date());
}

// The mirror case: an exit date set before the entry pulls the entry back to the same day.
void TFormAddHorario::fechafChange()
{
    if (fechaf->date() < fechai->date())
        fechai->setDate(fechaf->date());
}

// Each change of the entry time replaces the exit time, including one already typed, so the exit
// has to be entered last.
void TFormAddHorario::horaiChange() { horaf->setTime(horai->time()); }

void TFormAddHorario::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    if (mostrado_)
        return;
    // The type check and the initial focus belong to the first showing only; hiding and showing
    // the dialog again leaves the focus alone.
    mostrado_ = true;
    if (Tipo.isNull()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("no se ha definido el tipo de inserción.")), 1, 0);
        // Queued, so the dialog closes when the event loop next runs and not while it is still
        // being shown, when exec would have no loop of its own to end yet.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // Focus goes to the first thing still to be filled in: worker, client, then whichever time is
    // enabled. With both records preselected and the entry disabled, the user lands on the exit
    // time.
    if (combo_operarios->currentIndex() < 0)
        combo_operarios->setFocus();
    else if (combo_clientes->currentIndex() < 0)
        combo_clientes->setFocus();
    else if (horai->isEnabled())
        horai->setFocus();
    else if (horaf->isEnabled())
        horaf->setFocus();
}

// Whole hours, judged by the reading's own local moment and not by today's date. With
// instalacion.utc at 1, a summer reading gets 2 and a winter one 1, even when it is typed in
// months later.
int TFormAddHorario::DesfaseUTC(const QDateTime& local) { return instalacion.utc + (EsVeranoHL(local) ? 1 : 0); }

namespace {

// Local time less the offset, plus the point's last three digits in
// milliseconds: a whole number of milliseconds would move a large point (a
// fingerprint's, a virtual one) by minutes. The local value has whole
// seconds, so the milliseconds never carry into the next second.
QDateTime MomentoUTCManual(const QDateTime& local, qint64 punto, int desfaseHoras)
{
    // The date is taken from the result, since the subtraction can cross midnight: 01:00:00 on the
    // 5th with an offset of 2 becomes 23:00:00 on the 4th.
    const QDateTime utc = SumarSegundos(local, -qint64(desfaseHoras) * 3600);
    // The second modulo keeps the value within 0 to 999 for a negative point as well: 1234567
    // gives 567, and -1 gives 999 instead of -1.
    const int ms = int(((punto % 1000) + 1000) % 1000);
    return FechaHora(utc.date(), QTime(utc.time().hour(), utc.time().minute(), utc.time().second()).addMSecs(ms));
}

}  // namespace

// Uses the same calculation as the insert, so this text and the stored datetime agree for the same
// reading.
QString TFormAddHorario::TextoFechaUTC(const QDateTime& local, qint64 punto, int desfaseHoras)
{
    return FechaHoraSQL(true, MomentoUTCManual(local, punto, desfaseHoras));
}

QString TFormAddHorario::TextoFechaLocal(const QDateTime& local) { return FechaHoraSQL(true, local); }

namespace {

// One manual reading: bound values, the row count checked.
ResultadoInsercionHorario InsertarLecturaManualHorario(QSqlDatabase db, int lector, qint64 punto, const QDateTime& local,
                                                      QString& error)
{
    const int desfase = TFormAddHorario::DesfaseUTC(local);
    QSqlQuery q(db);
    // Nine columns but six placeholders, because id, rorder and man are literals. The bindings
    // below are positional and must keep the order series, reader, datetime, utc, localdatetime,
    // button.
    if (!q.prepare(QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man)\n"
                                  "values (0, ?, ?, ?, 0, ?, ?, ?, 'T')"))) {
        error = TextoErrorSQL(q.lastError());
        return ResultadoInsercionHorario::Error;
    }
    q.addBindValue(instalacion.nserie);
    q.addBindValue(lector);
    q.addBindValue(MomentoUTCManual(local, punto, desfase));
    q.addBindValue(desfase);
    // The local time is stored in whole seconds; the point's digits go into the datetime column
    // alone.
    q.addBindValue(FechaHora(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second())));
    q.addBindValue(punto);
    if (!q.exec()) {
        if (EsConflictoClaveHorario(q.lastError()))
            return ResultadoInsercionHorario::Conflicto;
        error = TextoErrorSQL(q.lastError());
        return ResultadoInsercionHorario::Error;
    }
    // An insert that raises no error but does not report exactly one row also counts as a
    // conflict, so the caller does not confirm a reading that may not be there.
    return q.numRowsAffected() == 1 ? ResultadoInsercionHorario::Grabada : ResultadoInsercionHorario::Conflicto;
}

}  // namespace

// Returns true only after accepting the dialog. Each refusal returns false and leaves it open with
// the values as typed, so the user can correct them and try again.
bool TFormAddHorario::BOkClick()
{
    // Runs before the checks and outside the transaction below, so it takes effect even when the
    // entry is then refused. The readings are inserted with id 0.
    InsertarIDCaptura0();
    if (combo_operarios->currentIndex() < 0 || combo_clientes->currentIndex() < 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe seleccionar un operario y un cliente")), 1, 0);
        return false;
    }
    const int operario = OperarioElegido();
    const int cliente = ClienteElegido();
    const QTime hi = horai->time(), hf = horaf->time();
    // Milliseconds are dropped because FijarEntrada and FijarSalida may bring them in. Two times
    // that both show as 08:00:00 must compare as equal, not as entry after exit.
    const QDateTime entrada = FechaHora(fechai->date(), QTime(hi.hour(), hi.minute(), hi.second()));
    const QDateTime salida = FechaHora(fechaf->date(), QTime(hf.hour(), hf.minute(), hf.second()));
    if (entrada > salida) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La hora de entrada supera a la de salida")), 1, 0);
        return false;
    }
    if (entrada == salida
        && MostrarMensaje(TextoTraducido(QStringLiteral(
                              "Los valores de fecha y hora introducidos resultan en una presencia cero.\r¿Es correcto?")),
                          1, 1)
               != RespuestaMensaje::Si)
        return false;
    if (entrada.date().daysTo(salida.date()) > 1
        && MostrarMensaje(TextoTraducido(QStringLiteral("La presencia introducida supera las 24 horas.\r\n¿Es correcto?")), 1, 1)
               != RespuestaMensaje::Si)
        return false;

    const int fila = combo_operarios->currentIndex();
    // The shift rules take precedence: the midnight cut is looked at only for workers without
    // shifts.
    if (combo_operarios->itemData(fila, kRolTurnosAddHorario).toBool()) {
        try {
            // The shift is looked up for each date, as it may differ between the two days. When
            // both give 0 there is no shift whose cut could fall in between, and the search is
            // skipped.
            const int turnoEntrada = TurnoOperarioFecha(operario, entrada.date());
            const int turnoSalida = TurnoOperarioFecha(operario, salida.date());
            if (turnoEntrada != turnoSalida) {
                MostrarMensaje(TextoTraducido(QStringLiteral("Las horas de entrada y salida están sujetas a turnos distintos.")), 1, 0);
                return false;
            }
            if (turnoEntrada > 0 && BuscarCorteTurno(turnoEntrada, entrada, salida)) {
                MostrarMensaje(TextoTraducido(QStringLiteral("Existe una hora de corte entre la entrada y la salida")), 1, 0);
                return false;
            }
        } catch (const std::exception&) {
            // A failed shift lookup does not stop a manual entry.
        }
    } else if (combo_operarios->itemData(fila, kRolCorteNocheAddHorario).toBool() && entrada.date() != salida.date()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("El operario tiene activada la opción de cortar las presencias a "
                                                     "medianoche.\rLas horas de entrada y salida deben estar en el mismo día.")),
                       1, 0);
        return false;
    }

    // The brace initialisers below fill the first four fields in this order; lector and punto stay
    // at 0 until the lookups set them.
    struct Lectura {
        bool activa = false;
        QDateTime momento;
        QString etiqueta;     // "entrada" / "salida"
        QString rutina;       // "ENTRADA" / "SALIDA"
        int lector = 0;
        qint64 punto = 0;
    };
    Lectura lecturas[2];
    lecturas[0] = {horai->isEnabled(), entrada, Label_entrada->text().toLower(), QStringLiteral("ENTRADA")};
    lecturas[1] = {horaf->isEnabled(), salida, Label_salida->text().toLower(), QStringLiteral("SALIDA")};
    const QString faltaCliente = TextoTraducido(QStringLiteral("El cliente no tiene un %s asignado para la %s."));
    const QString faltaOperario = TextoTraducido(QStringLiteral("El operario no tiene un %s asignado para la %s."));
    const QString palabraLector = TextoTraducido(QStringLiteral("Lector")).toLower();
    const QString palabraPunto = TextoTraducido(QStringLiteral("Punto")).toLower();
    // Fills the two placeholders from left to right, after the pattern has been translated:
    // "Lector" and the entry label give "El cliente no tiene un lector asignado para la entrada."
    // The pattern is taken by value, so it can serve again for the other reading.
    auto formatear = [](QString patron, const QString& a, const QString& b) {
        const int i = patron.indexOf(QLatin1String("%s"));
        if (i >= 0)
            patron.replace(i, 2, a);
        const int j = patron.indexOf(QLatin1String("%s"));
        if (j >= 0)
            patron.replace(j, 2, b);
        return patron;
    };
    // Taken by reference, because the reader and point found here are what the insert loop uses.
    // Both readings are resolved before anything is written, each for its own date, so an
    // overnight presence may use different assignments for entry and exit.
    for (Lectura& l : lecturas) {
        if (!l.activa)
            continue;
        const QDate dia = l.momento.date();
        if (Tipo == QLatin1Char('H')) {
            // Schedule control: the client's fixed clock reads the point the guard carries.
            if (!LectorClienteFecha(db_, cliente, dia, l.lector)) {
                MostrarMensaje(formatear(faltaCliente, palabraLector, l.etiqueta), 1, 0);
                return false;
            }
            if (!PuntoOperarioFecha(db_, operario, dia, l.punto)) {
                MostrarMensaje(formatear(faltaOperario, palabraPunto, l.etiqueta), 1, 0);
                return false;
            }
        } else {
            // Here the worker carries the reader and the client holds the fixed point. Any type
            // other than 'H' takes this branch.
            if (!LectorOperarioFecha(db_, operario, dia, l.lector)) {
                MostrarMensaje(formatear(faltaOperario, palabraLector, l.etiqueta), 1, 0);
                return false;
            }
            if (!PuntoClienteFecha(db_, cliente, dia, l.punto)) {
                MostrarMensaje(formatear(faltaCliente, palabraPunto, l.etiqueta), 1, 0);
                return false;
            }
        }
    }

    // Entry and exit are stored together or not at all: a half-stored pair
    // would leave an entry without exit that the next analysis reports.
    bool conflicto = false;
    QString error, rutinaError;
    try {
        Transaccion t(db_);
        for (const Lectura& l : lecturas) {
            if (!l.activa || l.lector <= 0 || l.punto <= 0)
                continue;
            const ResultadoInsercionHorario r = InsertarLecturaManualHorario(db_, l.lector, l.punto, l.momento, error);
            if (r == ResultadoInsercionHorario::Conflicto) {
                // One clash settles the outcome for the pair, so the other reading is not tried.
                conflicto = true;
                break;
            }
            if (r == ResultadoInsercionHorario::Error) {
                rutinaError = l.rutina;
                break;
            }
        }
        // Confirmed only if no insert failed or clashed; a clash on the exit must not leave the
        // entry stored.
        if (!conflicto && rutinaError.isEmpty())
            t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
        // An exception from the transaction itself belongs to neither reading, yet rutinaError is
        // what marks the failure further down. Left empty, it would let the method run on to
        // accept().
        if (rutinaError.isEmpty())
            rutinaError = QStringLiteral("ENTRADA");
    }
    // A clash is something the user can solve by changing the times, so it gets its own message
    // without the database text.
    if (conflicto) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Las horas introducidas están en conficto con otra presencia de ese "
                                                     "lector\r\nModifique los valores.")),
                       1, 0);
        return false;
    }
    if (!rutinaError.isEmpty()) {
        AlertaProgramacion(QStringLiteral("Error en TFormAddHorario.BOkClick (") + rutinaError + QStringLiteral("):\r") + error);
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido grabar el registro actual.\rMotivo: ")) + error, 3, 0);
        return false;
    }
    // Reached only once the transaction has been confirmed, so closing with OK never hides a
    // failed write.
    accept();
    return true;
}
