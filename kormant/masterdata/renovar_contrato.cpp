/*
 * Renews a contract in the database and offers the dialog that asks how to do it. RenovarContrato
 * reads the old contract and its lines into memory, takes the new dates from FechasRenovacion and
 * then, inside one Transaccion, inserts the new contract, marks the old one with its code, inserts
 * the repriced lines and writes their sum as the amount. That order is needed: the old row and the
 * lines refer to the new code, and the sum is known only after the last line. The dialog does not
 * touch the database; it leaves the chosen mode and percentage in modo and incremento as it
 * closes.
 */
#include "kormant/masterdata/renovar_contrato.h"

#include "kormant/masterdata/periodos_contrato.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace {

// A value as the database stores it when written with that many decimals:
// the stored figures do not depend on how the statement is built.
double RedondeoRenovacion(int decimales, double valor)
{
    // The value goes through the text that NumeroSQL builds and back, so the bound double carries
    // no digits beyond those in that text.
    return NumeroSQL(decimales, valor).toDouble();
}

// A statement's text and its bound values, for the error alert.
QString TextoSentenciaRenovacion(const QString& sql, const QVariantList& valores)
{
    // A null QVariant turns into an empty string, which would look like an empty text in the
    // alert, so nulls are spelled out.
    QStringList v;
    for (const QVariant& x : valores)
        v << (x.isNull() ? QStringLiteral("NULL") : x.toString());
    return sql + QStringLiteral("\r[") + v.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

TFechasRenovacion FechasRenovacion(int modo, const QDate& dini, const QDate& dend, const QDate& inicioManual,
                                   const QDate& finManual)
{
    // Both dates start out invalid, and RenovarContrato tests them before it writes.
    TFechasRenovacion r;
    switch (modo) {
    case renMismoPeriodo: {
        // The least k that moves the start past the old end; addYears turns
        // 29 February into 28 February in a common year.
        int k = 1;
        // For 2022-07-01 to 2024-06-30, k = 1 gives 2023-07-01, still inside the old contract, and
        // k = 2 gives 2024-07-01, so the new one runs to 2026-06-30. An invalid dini stays invalid
        // at each k and sorts before a real dend, so there only the cap on k ends the loop.
        while (dini.addYears(k) <= dend && k < 1000)
            ++k;
        r.inicio = dini.addYears(k);
        r.fin = dend.addYears(k);
        break;
    }
    case renHastaFinAno: {
        // daysTo leaves one end out of the count, hence the extra day below. For 2024-03-01 to
        // 2024-03-31 len is 30, and the new contract runs from 2024-04-01 to 2024-05-01, 31 days
        // like the old one.
        const qint64 len = dini.daysTo(dend);
        r.inicio = dend.addDays(1);
        r.fin = dend.addDays(len + 1);
        break;
    }
    case renAnoSiguiente:
        // Only the year of dend counts: an old end of 2024-06-30 gives 2025-01-01 to 2025-12-31,
        // and the second half of 2024 belongs to neither contract.
        r.inicio = QDate(dend.year() + 1, 1, 1);
        r.fin = QDate(dend.year() + 1, 12, 31);
        break;
    // renFechasManuales and any number outside the enum end up here with the caller's own dates.
    default:
        r.inicio = inicioManual;
        r.fin = finManual;
        break;
    }
    return r;
}

// The old data is read and the dates are worked out before the transaction opens, so a failure up
// to that point has nothing to undo. Note that finManual comes before inicioManual here, the
// reverse of FechasRenovacion; both are QDate, so the compiler does not notice a swap.
bool RenovarContrato(QSqlDatabase db, int codigo, int modo, bool caducarAnterior, double porcentaje,
                     const QDate& finManual, const QDate& inicioManual, const QDateTime& ahora, int* nuevoCodigo)
{
    // Zeroed at once so that the caller finds 0 after any failure; the real code is stored only
    // after the commit.
    if (nuevoCodigo)
        *nuevoCodigo = 0;
    // Every value goes in bound: a NULL column of the old contract or of a
    // line is copied as NULL instead of breaking the statement's text.
    QVariantMap viejo;
    // One old line as column name and value, so a column can be copied without a field of its own
    // here.
    struct LineaVieja {
        QVariantMap v;
    };
    QList<LineaVieja> lineas;
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select *\nfrom contracts\nwhere code = ?"), {codigo});
        // A code with no contract ends here with false and without an alert.
        if (!Siguiente(q))
            return false;
        // Names are lower-cased because map lookups are case-sensitive and the code below asks for
        // lower-case names. A name that is not in the map yields an invalid QVariant, not an
        // error.
        for (int i = 0; i < q.record().count(); ++i)
            viejo.insert(q.record().fieldName(i).toLower(), q.value(i));
        QSqlQuery d = Ejecutar(db, QStringLiteral("select *\nfrom contrdet\nwhere contract = ?"), {codigo});
        while (Siguiente(d)) {
            LineaVieja l;
            for (int i = 0; i < d.record().count(); ++i)
                l.v.insert(d.record().fieldName(i).toLower(), d.value(i));
            lineas << l;
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en SQL:\r") + e.texto());
        return false;
    }

    const QDate dini = viejo.value(QStringLiteral("dini")).toDate();
    const QDate dend = viejo.value(QStringLiteral("dend")).toDate();
    const TFechasRenovacion f = FechasRenovacion(modo, dini, dend, inicioManual, finManual);
    // The dates go straight into the insert, so an invalid one stops the renewal here. In mode 0
    // this also catches an old contract without dini or dend.
    if (!f.inicio.isValid() || !f.fin.isValid()) {
        AlertaProgramacion(QStringLiteral("Error en SQL:\rFechas de renovación incorrectas"));
        return false;
    }

    // From here on a return before confirmar leaves t unconfirmed, which undoes the writes made so
    // far.
    Transaccion t(db);
    int nuevo = 0;
    // The contract starts with amount 0 because its lines are not priced yet; the last update
    // replaces it. The statement does not supply a code, so "returning code" is how the new key
    // reaches the lines and the old contract.
    const QString sqlContrato = QStringLiteral(
        "insert into contracts (\n"
        "client, clientname, zone, dini, dend, deadline, extcode, active, expired, amount, description, comments\n"
        ") values (?, ?, ?, ?, ?, ?, ?, 'T', 'F', 0, ?, ?)\n"
        "returning code");
    try {
        QSqlQuery q = Ejecutar(db, sqlContrato,
                               {viejo.value(QStringLiteral("client")), viejo.value(QStringLiteral("clientname")),
                                viejo.value(QStringLiteral("zone")), f.inicio, f.fin,
                                viejo.value(QStringLiteral("deadline")), viejo.value(QStringLiteral("extcode")),
                                viejo.value(QStringLiteral("description")), viejo.value(QStringLiteral("comments"))});
        if (Siguiente(q))
            nuevo = q.value(0).toInt();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en SQL:\r") + e.texto());
        return false;
    }
    // Without a usable code neither the lines nor the old contract could point to the new one.
    if (nuevo < 1)
        return false;

    QString sqlViejo = QStringLiteral("update contracts set renewed = ?");
    // The comparison is strict: with dend 2024-12-31 the old contract is still left unexpired at
    // exactly 00:00 of that day and is expired one second later. The extra column is a literal
    // without a placeholder, so {nuevo, codigo} fits both forms of the statement.
    if (caducarAnterior && dend.isValid() && ahora > QDateTime(dend, QTime(0, 0)))
        sqlViejo += QStringLiteral(", expired = 'T'");
    sqlViejo += QStringLiteral(" where code = ?");
    try {
        Ejecutar(db, sqlViejo, {nuevo, codigo});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al modificar contrato origen:\r") + e.texto() + QStringLiteral("\r\r")
                           + TextoSentenciaRenovacion(sqlViejo, {nuevo, codigo}));
        return false;
    }

    const QString sqlLinea = QStringLiteral(
        "insert into contrdet (\n"
        "contract, service, worker, servicename, comments, duration, days, times, pernum, period"
        ", price, pricemode, tottimes, totduration, totprice\n"
        ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Adds up the unrounded line totals; rounding is done once, to 8 decimals, when the amount is
    // written, so the 6-decimal rounding of each line does not build up in it.
    double suma = 0;
    for (const LineaVieja& l : lineas) {
        const auto v = [&l](const char* campo) { return l.v.value(QString::fromLatin1(campo)); };
        const double precioViejo = v("price").toDouble();
        // The percentage is in whole points: 5 turns a price of 20 into 20 * 1.05 = 21. With 0 the
        // old price is used as it is.
        const double precio = porcentaje != 0 ? precioViejo * (1 + porcentaje / 100) : precioViejo;
        const int pricemode = v("pricemode").toInt();
        // Periods are counted over the new dates, not the old ones, so the totals of a line can
        // change even when its price does not. Twelve periods with times = 2 give 24 visits.
        const int tottimes = ContarPeriodos(v("period").toInt(), v("pernum").toInt(), f.inicio, f.fin) * v("times").toInt();
        const double duracion = v("duration").toDouble();
        const double totduration = duracion * tottimes;
        // Mode 1 charges per visit and any other mode per hour: 24 visits of 1.5 hours at 10 cost
        // 24 * 10 = 240 in the first case and 36 * 10 = 360 in the second.
        const double totprice = pricemode == 1 ? tottimes * precio : totduration * precio;
        suma += totprice;
        // An unassigned line is worker 0; the column takes no NULL.
        const QVariant worker = v("worker").isNull() ? QVariant(0) : v("worker");
        // Binding is by position, so this order must follow the column list of sqlLinea. A NULL
        // duration is stored as NULL again, although it counted as 0 in the totals above.
        const QVariantList valores{nuevo,
                                   v("service"),
                                   worker,
                                   v("servicename"),
                                   v("comments"),
                                   v("duration").isNull() ? QVariant() : QVariant(RedondeoRenovacion(8, duracion)),
                                   v("days"),
                                   v("times"),
                                   v("pernum"),
                                   v("period"),
                                   RedondeoRenovacion(6, precio),
                                   pricemode,
                                   tottimes,
                                   RedondeoRenovacion(6, totduration),
                                   RedondeoRenovacion(6, totprice)};
        try {
            // One line that cannot be written gives up the whole renewal, as the amount would not
            // match an incomplete set of lines.
            Ejecutar(db, sqlLinea, valores);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en SQL:\r") + e.texto() + QStringLiteral("\r\r")
                               + TextoSentenciaRenovacion(sqlLinea, valores));
            return false;
        }
    }

    const QString sqlImporte = QStringLiteral("update contracts set amount = ? where code = ?");
    try {
        // A contract without lines gets here with a sum of 0 and is still renewed. confirmar is
        // inside the try, so an ErrorBaseDatos from the commit takes the same path as one from the
        // update.
        Ejecutar(db, sqlImporte, {RedondeoRenovacion(8, suma), nuevo});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al totalizar contrato destino:\r") + e.texto() + QStringLiteral("\r\r")
                           + TextoSentenciaRenovacion(sqlImporte, {suma, nuevo}));
        return false;
    }
    if (nuevoCodigo)
        *nuevoCodigo = nuevo;
    return true;
}

// ---- Dialog ----

TFormRenovar_contrato::TFormRenovar_contrato(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormRenovar_contrato"));
    setWindowTitle(QStringLiteral("Renovación de contratos"));
    auto* v = new QVBoxLayout(this);

    auto* grupo = new QGroupBox(QStringLiteral("Indique las fechas a aplicar al nuevo contrato"), this);
    auto* g = new QVBoxLayout(grupo);
    // The position of each text is its TModoRenovacion value, because done() stores the index of
    // the checked button in modo. Reordering the texts alone would apply a different mode from the
    // one shown.
    const QString textos[4] = {
        QStringLiteral("Usar el mismo período que en el último contrato, pero a partir del año siguiente"),
        QStringLiteral("Desde el día siguiente del último contrato, hasta en final del año"),
        QStringLiteral("La totalidad del año siguiente al último contrato"),
        QStringLiteral("Usar las fechas indicadas a continuación (para un sólo contrato)"),
    };
    for (int i = 0; i < 4; ++i) {
        // Having grupo as their common parent makes the radio buttons exclude one another.
        opcion[i] = new QRadioButton(textos[i], grupo);
        opcion[i]->setObjectName(QStringLiteral("opcion%1").arg(i));
        g->addWidget(opcion[i]);
        // The signal is clicked and not toggled: setChecked below does not emit clicked, so
        // ActualizarPanelFechas is not called while panelFechas is still null.
        connect(opcion[i], &QRadioButton::clicked, this, [this] { ActualizarPanelFechas(); });
    }
    opcion[0]->setChecked(true);
    panelFechas = new QWidget(grupo);
    auto* pf = new QGridLayout(panelFechas);
    fechaInicio = new QDateEdit(QDate::currentDate(), panelFechas);
    fechaInicio->setObjectName(QStringLiteral("fechaInicio"));
    fechaInicio->setCalendarPopup(true);
    fechaRevision = new QDateEdit(QDate::currentDate(), panelFechas);
    fechaRevision->setObjectName(QStringLiteral("fechaRevision"));
    fechaRevision->setCalendarPopup(true);
    pf->addWidget(new QLabel(QStringLiteral("Fecha Inicio"), panelFechas), 0, 0);
    pf->addWidget(fechaInicio, 0, 1);
    pf->addWidget(new QLabel(QStringLiteral("Fecha Revisión"), panelFechas), 1, 0);
    pf->addWidget(fechaRevision, 1, 1);
    g->addWidget(panelFechas);
    g->addWidget(new QLabel(QStringLiteral("En caso de estar renovando varios a la vez, se aplicarán los mismos criterios\r\n"
                                           "para todos los contratos."),
                            grupo));
    v->addWidget(grupo);

    v->addWidget(new QLabel(QStringLiteral("Si lo desea, puede aplicar un incremento porcentual sobre los precios de los servicios\r\n"
                                           "respecto a los del último contrato de cada cliente."),
                            this));
    auto* fila = new QHBoxLayout;
    aplicarIncremento = new QCheckBox(QStringLiteral("Aplicar un incremento del"), this);
    aplicarIncremento->setObjectName(QStringLiteral("aplicarIncremento"));
    porcentaje = new QLineEdit(this);
    porcentaje->setObjectName(QStringLiteral("porcentaje"));
    // Sends the key presses of this edit through eventFilter below.
    porcentaje->installEventFilter(this);
    fila->addWidget(aplicarIncremento);
    fila->addWidget(porcentaje);
    fila->addWidget(new QLabel(QStringLiteral("% a los precios de los servicios"), this));
    fila->addWidget(new QLabel(QStringLiteral("(a todos por igual)"), this));
    v->addLayout(fila);
    const QString pista = QStringLiteral("En caso de estar renovando un contrato que no está caducado");
    caducarAnterior = new QCheckBox(QStringLiteral("Caducar el contrato anterior (si está vencido)"), this);
    caducarAnterior->setObjectName(QStringLiteral("caducarAnterior"));
    caducarAnterior->setChecked(true);
    caducarAnterior->setToolTip(pista);
    aplicarIncremento->setToolTip(pista);
    v->addWidget(caducarAnterior);

    // The box follows the edit: ticked exactly when it reads as a non-zero number.
    const auto sincronizar = [this] { aplicarIncremento->setChecked(LeerPorcentaje(porcentaje->text()) != 0); };
    // textChanged also fires for text set by code, so a percentage preset by the caller ticks the
    // box too.
    connect(porcentaje, &QLineEdit::textChanged, this, sincronizar);
    // A click flips the box first and then this slot sets it back to what the edit says, so the
    // box cannot be ticked with no percentage or cleared while one is there.
    connect(aplicarIncremento, &QCheckBox::clicked, this, sincronizar);

    auto* botones = new QHBoxLayout;
    BOK = new QPushButton(QStringLiteral("&OK"), this);
    BOK->setObjectName(QStringLiteral("BOK"));
    BCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addStretch();
    botones->addWidget(BOK);
    botones->addWidget(BCancelar);
    v->addLayout(botones);
    connect(BOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // First call with all the widgets in place; option 0 is checked, so the date panel starts
    // disabled.
    ActualizarPanelFechas();
}

void TFormRenovar_contrato::PermitirFechasManuales(bool permitir)
{
    opcion[3]->setEnabled(permitir);
    // The panel depends on whether the button is enabled, and setEnabled emits no clicked signal,
    // so it is updated by hand.
    ActualizarPanelFechas();
}

void TFormRenovar_contrato::ActualizarPanelFechas()
{
    // Both tests are needed, since a disabled radio button keeps its checked state.
    panelFechas->setEnabled(opcion[3]->isEnabled() && opcion[3]->isChecked());
}

double TFormRenovar_contrato::LeerPorcentaje(const QString& texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

void TFormRenovar_contrato::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Between construction and display the caller can check an option from code, which emits no
    // clicked signal, so the panel is brought up to date here.
    ActualizarPanelFechas();
}

// QDialog's accept and reject both end in done, so modo and incremento are filled whichever way
// the dialog is closed; they must be set before the base call, which ends the modal loop.
void TFormRenovar_contrato::done(int r)
{
    modo = 0;
    for (int i = 0; i < 4; ++i)
        if (opcion[i]->isChecked()) {
            modo = i;
            break;
        }
    incremento = aplicarIncremento->isChecked() ? LeerPorcentaje(porcentaje->text()) : 0;
    QDialog::done(r);
}

bool TFormRenovar_contrato::eventFilter(QObject* objeto, QEvent* evento)
{
    // The percentage takes digits, "," and "." (written as ","), backspace and Enter.
    if (objeto == porcentaje && evento->type() == QEvent::KeyPress) {
        // Returning false lets the edit handle the key as usual; returning true swallows it.
        auto* k = static_cast<QKeyEvent*>(evento);
        const int tecla = k->key();
        if (tecla == Qt::Key_Backspace || tecla == Qt::Key_Return || tecla == Qt::Key_Enter)
            return false;
        const QString t = k->text();
        if (t.size() == 1 && t[0].isDigit())
            return false;
        if (t == QStringLiteral(",") || t == QStringLiteral(".")) {
            // insert puts the comma at the cursor and replaces a selection, as typing would.
            // Returning true afterwards keeps the edit from adding the original character as well.
            porcentaje->insert(QStringLiteral(","));
            return true;
        }
        if (tecla == Qt::Key_Left || tecla == Qt::Key_Right || tecla == Qt::Key_Delete || tecla == Qt::Key_Tab
            || tecla == Qt::Key_Home || tecla == Qt::Key_End)
            return false;
        // Whatever is left is swallowed, including letters, the minus sign, the paste shortcut and
        // Escape, so Escape does not close the dialog while this edit has the focus.
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}
