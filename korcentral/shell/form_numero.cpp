/*
 * Lists the remote clocks that have a phone and queues a download for each one ticked, plus an
 * optional number typed by hand. Showing the window reloads the list from the database and starts
 * with no ticks; later reloads, by button or filter change, keep ticks and current row. The
 * visible line is the only data an item holds: it identifies the clock between reloads, and the
 * phone is cut back out of it when sending.
 */
#include "korcentral/shell/form_numero.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/conexion_central.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace central {

namespace {
const QString kSeccionForzar = QStringLiteral("forzar");
}

TFormNumero::TFormNumero(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormNumero"));
    setWindowTitle(QStringLiteral("Solicitar descarga de fichadores remotos"));
    auto* raiz = new QVBoxLayout(this);
    auto* filaTel = new QHBoxLayout;
    filaTel->addWidget(new QLabel(QStringLiteral("Teléfono:"), this));
    Edit1 = new QLineEdit(this);
    // Digits and '+' only (Enter and backspace keep their work).
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+]*")), Edit1));
    filaTel->addWidget(Edit1);
    raiz->addLayout(filaTel);
    fichadores = new QListWidget(this);
    raiz->addWidget(fichadores);
    auto* filaFiltro = new QHBoxLayout;
    check_filtro_dias = new QCheckBox(QStringLiteral("Ocultar los que hayan sido descargados en los últimos"), this);
    dias_filtro = new QSpinBox(this);
    dias_filtro->setRange(1, 30);
    dias_filtro->setValue(2);
    filaFiltro->addWidget(check_filtro_dias);
    filaFiltro->addWidget(dias_filtro);
    filaFiltro->addWidget(new QLabel(QStringLiteral("días"), this));
    filaFiltro->addStretch();
    raiz->addLayout(filaFiltro);
    auto* botones = new QHBoxLayout;
    BRefrescar = new QPushButton(QStringLiteral("refrescar"), this);
    BTodos = new QPushButton(QStringLiteral("todos"), this);
    BNinguno = new QPushButton(QStringLiteral("ninguno"), this);
    BCambiar = new QPushButton(QStringLiteral("cambiar"), this);
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    for (QPushButton* b : {BRefrescar, BTodos, BNinguno, BCambiar})
        botones->addWidget(b);
    botones->addStretch();
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);
    connect(BRefrescar, &QPushButton::clicked, this, &TFormNumero::BCargarFichadoresClick);
    connect(BTodos, &QPushButton::clicked, this, &TFormNumero::BTodosClick);
    connect(BNinguno, &QPushButton::clicked, this, &TFormNumero::BNingunoClick);
    connect(BCambiar, &QPushButton::clicked, this, &TFormNumero::BCambiarClick);
    connect(BAceptar, &QPushButton::clicked, this, &TFormNumero::BEnviarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFormNumero::BEnviarClick);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Restored before the toggled signal is connected, so reading the saved state does not start a
    // query while the window is being built.
    check_filtro_dias->setChecked(ini.leerBool(kSeccionForzar, QStringLiteral("check_filtro_dias"), false));
    connect(check_filtro_dias, &QCheckBox::toggled, this, &TFormNumero::BCargarFichadoresClick);
    // A new day count matters only while the filter is on; otherwise the list would be reloaded
    // with the same query.
    connect(dias_filtro, &QSpinBox::valueChanged, this, [this] {
        if (check_filtro_dias->isChecked())
            BCargarFichadoresClick();
    });
    resize(520, 420);
}

// The order matters: loading carries over the ticks of the previous showing, so they are removed
// afterwards.
void TFormNumero::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Edit1->clear();
    BCargarFichadoresClick();
    BNingunoClick();
}

// Both accept and reject end here in QDialog, so the filter box is remembered on Cancel as well.
// The number of days is not stored, and a new window starts at 2.
void TFormNumero::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribirBool(kSeccionForzar, QStringLiteral("check_filtro_dias"), check_filtro_dias->isChecked());
    ini.guardar();
    QDialog::done(r);
}

void TFormNumero::BCargarFichadoresClick()
{
    // Without the database now the list stays as it is.
    const QSqlDatabase db = ConexionVentanaParaAccion();
    if (!db.isValid())
        return;
    // Current line and ticks are copied as text before clear(), which deletes the items.
    const QString actual = fichadores->currentItem() ? fichadores->currentItem()->text() : QString();
    QSet<QString> marcados;
    for (int i = 0; i < fichadores->count(); ++i)
        if (fichadores->item(i)->checkState() == Qt::Checked)
            marcados.insert(fichadores->item(i)->text());
    fichadores->clear();
    QString sql = QStringLiteral("select code, name, tel, lastcap from readers where type in ('NG','NP') and (tel is not null)");
    QVariantList v;
    if (check_filtro_dias->isChecked()) {
        sql += QStringLiteral(" and ((lastcap < ?) or (lastcap is null))");
        // The cutoff is midnight at the start of the day N days back. With 2 days on the 10th it
        // is the 8th at 00:00: a clock downloaded on the 7th is listed, one downloaded on the 8th
        // at 09:00 is hidden. Clocks never downloaded have a null date and stay listed.
        v << QDateTime(Ahora().date().addDays(-dias_filtro->value()), QTime(0, 0));
    }
    sql += QStringLiteral(" order by name");
    try {
        QSqlQuery q = Ejecutar(db, sql, v);
        while (Siguiente(q)) {
            // The inner try covers a single row: a failure there shows its message and the loop
            // goes on to the next clock. The outer one catches a database error of the query,
            // leaving whatever rows were already added.
            try {
                const QDateTime ultima = FechaHoraBD(q.value(3));
                // Values are read by position, so this depends on the column order of the select.
                // The phone goes first, followed by ": ", because BEnviarClick splits the line at
                // that separator.
                const QString linea = TextoBD(q.value(2)).trimmed() + QStringLiteral(": ") + TextoBD(q.value(1))
                                      + QStringLiteral(", (Últ. descarga: ") + (ultima.isValid() ? FechaHoraTexto(ultima) : QString())
                                      + QStringLiteral(")");
                auto* item = new QListWidgetItem(linea, fichadores);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // The match is on the whole line, date included, so a clock whose last download
                // has changed since comes back unticked.
                item->setCheckState(marcados.contains(linea) ? Qt::Checked : Qt::Unchecked);
            } catch (const std::exception& e) {
                MostrarMensaje(QString::fromUtf8(e.what()), 3, 0);
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    // Goes back to the line that was current if it is still listed, otherwise to the first row. An
    // empty list is left without a current row.
    const auto encontrados = fichadores->findItems(actual, Qt::MatchExactly);
    if (!actual.isEmpty() && !encontrados.isEmpty())
        fichadores->setCurrentItem(encontrados.first());
    else if (fichadores->count() > 0)
        fichadores->setCurrentRow(0);
}

void TFormNumero::BTodosClick()
{
    for (int i = 0; i < fichadores->count(); ++i)
        fichadores->item(i)->setCheckState(Qt::Checked);
}

void TFormNumero::BNingunoClick()
{
    for (int i = 0; i < fichadores->count(); ++i)
        fichadores->item(i)->setCheckState(Qt::Unchecked);
}

void TFormNumero::BCambiarClick()
{
    // Toggles the current row only, not the whole list; with no current row nothing happens.
    if (QListWidgetItem* it = fichadores->currentItem())
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Queues the ticked clocks first and the typed number last. With nothing ticked and nothing typed
// it returns and the window stays open.
void TFormNumero::BEnviarClick()
{
    QString tecleado = Edit1->text().trimmed();
    bool alguno = false;
    for (int i = 0; i < fichadores->count(); ++i)
        alguno = alguno || fichadores->item(i)->checkState() == Qt::Checked;
    if (tecleado.isEmpty() && !alguno)
        return;
    // Without the database now nothing is queued: the window stays open.
    QSqlDatabase db = ConexionVentanaParaAccion();
    if (!db.isValid())
        return;
    for (int i = 0; i < fichadores->count(); ++i) {
        if (fichadores->item(i)->checkState() != Qt::Checked)
            continue;
        // Takes the text before the first ": ", so "+34600: Nave 2, (Últ. descarga: )" gives
        // "+34600".
        const QString tel = fichadores->item(i)->text().section(QStringLiteral(": "), 0, 0).trimmed();
        // The flag is raised only when the queue call returns true, and it is never lowered here.
        if (NuevaDescargaCola(db, tel))
            cola_modificada = true;
        // A typed number that equals a ticked clock's phone is dropped, so the same phone is not
        // queued a second time below. The comparison is exact: "+34600" and "34600" count as
        // different.
        if (tel == tecleado)
            tecleado.clear();
    }
    if (!tecleado.isEmpty() && NuevaDescargaCola(db, tecleado))
        cola_modificada = true;
    accept();
}

// The form lives on the stack, so the dialog service has to finish running it before this returns.
void AbrirFormNumero(QWidget* padre)
{
    TFormNumero f(padre);
    ServicioDialogos::actual().ejecutar(f);
}

}  // namespace central
