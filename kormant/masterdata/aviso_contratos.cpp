/*
 * Warns about contracts whose renewal is due, in a modal dialog that appears only when there is
 * something to list. The entry function at the end gives the dialog a query and its values, fills
 * the list and stops there if it is empty. Each row carries its contract code, which is how both
 * actions know what to work on: opening the selected contract, or opening the clients window at
 * its renewal assistant. Both need the same access right, and both run the stored query again
 * afterwards, since the work done may have changed which contracts are due.
 */
#include "kormant/masterdata/aviso_contratos.h"

#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/asistentes_contratos.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_contrato.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Pictures of the list: 1 in its warning period, 2 past the warning, 3 expired.
QIcon IconoAvisoContrato(int n)
{
    // Each picture is drawn on first use and kept for later rows and later dialogs, so filling a
    // long list does not repaint it.
    static QIcon iconos[4];
    QIcon& i = iconos[qBound(0, n, 3)];
    if (i.isNull()) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setPen(Qt::NoPen);
        g.setBrush(n == 3 ? QColor(150, 150, 150) : n == 2 ? QColor(200, 40, 40) : QColor(230, 160, 0));
        g.drawRect(3, 2, 10, 12);
        i = QIcon(p);
    }
    return i;
}

}  // namespace

// The two marks both take today's date, in this order: the warning must have started and the end
// date must still lie ahead. With dend 31 March and deadline 30, the contract is listed from 1
// March to 30 March and drops out on the 31st. A null renewed counts as not renewed, whereas a
// null in expired, active or disabled excludes the row, because the comparison is then not true.
QString ConsultaContratosPendientes()
{
    return QStringLiteral("select c.*\nfrom contracts c\njoin clients b on c.client = b.code\nwhere (c.dend - c.deadline) <= ?\n"
                          "and c.expired <> 'T'\nand c.dend > ?\nand c.active = 'T'\nand (c.renewed = 0 or c.renewed  is null)\n"
                          "and b.disabled <> 'T'\norder by b.name, c.dini, c.dend");
}

// Builds the widgets but runs no query: cons and valores must be set before Consultar fills the
// list. The date in hoy is taken once here, so the pictures keep the same day while the dialog
// stays open.
TForm_aviso_contratos::TForm_aviso_contratos(QSqlDatabase db, QWidget* parent)
    : QDialog(parent), hoy(QDate::currentDate()), db_(db)
{
    setObjectName(QStringLiteral("Form_aviso_contratos"));
    setWindowTitle(QStringLiteral("Alertas de la gestión de contratos"));
    auto* raiz = new QVBoxLayout(this);
    Label_titulo = new QLabel(QStringLiteral("Los siguientes contratos están pendientes de renovación:"), this);
    Label_titulo->setObjectName(QStringLiteral("Label_titulo"));
    raiz->addWidget(Label_titulo);
    Arbol = new QTreeWidget(this);
    Arbol->setObjectName(QStringLiteral("Arbol"));
    Arbol->setHeaderHidden(true);
    Arbol->setRootIsDecorated(false);
    raiz->addWidget(Arbol, 1);
    raiz->addWidget(new QLabel(QStringLiteral("Puede abrir un contrato de forma individual, o puede abrir el asistente de renovación de "
                                              "contratos \r\npara realizar varias operaciones sobre varios contratos simultáneamente."),
                               this));
    auto* b = new QHBoxLayout;
    BAbrirContrato = new QPushButton(QStringLiteral("Abrir contrato"), this);
    BAsistente = new QPushButton(QStringLiteral("Abrir asistente de renovación"), this);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    b->addWidget(BAbrirContrato);
    b->addWidget(BAsistente);
    b->addStretch(1);
    b->addWidget(BSalir);
    raiz->addLayout(b);
    connect(Arbol, &QTreeWidget::itemDoubleClicked, this, [this] { AbrirContrato(); });
    connect(BAbrirContrato, &QPushButton::clicked, this, [this] { AbrirContrato(); });
    connect(BAsistente, &QPushButton::clicked, this, [this] { AbrirAsistenteRenovacion(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::accept);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    resize(620, 380);
}

TForm_aviso_contratos::~TForm_aviso_contratos() = default;

// Rebuilds the list from cons and valores and selects the row of codigo again. The query must
// return the columns read by name below.
void TForm_aviso_contratos::Consultar(int codigo)
{
    Arbol->clear();
    try {
        QSqlQuery q = Ejecutar(db_, cons, valores);
        const auto fecha = [](const QVariant& v) { return v.toDate().toString(QStringLiteral("dd/MM/yyyy")); };
        while (Siguiente(q)) {
            const int code = q.value(QStringLiteral("code")).toInt();
            QString t = QStringLiteral("nº ") + QString::number(code) + QStringLiteral(" en ") + TextoBD(q.value(QStringLiteral("clientname")))
                        + QStringLiteral(": de ") + fecha(q.value(QStringLiteral("dini"))) + QStringLiteral(" hasta ")
                        + fecha(q.value(QStringLiteral("dend")));
            const QString ext = TextoBD(q.value(QStringLiteral("extcode")));
            if (!ext.isEmpty())
                t += QStringLiteral(" (código: ") + ext + QLatin1Char(')');
            const QDate dend = q.value(QStringLiteral("dend")).toDate();
            const int aviso = q.value(QStringLiteral("deadline")).toInt();
            // The expired mark wins over the dates. Otherwise, with dend 31 March and deadline 30,
            // today up to and including 1 March gives picture 1, and from 2 March picture 2.
            const int dibujo = BooleanoBD(q.value(QStringLiteral("expired"))) ? 3 : (hoy <= dend.addDays(-aviso) ? 1 : 2);
            auto* n = new QTreeWidgetItem(Arbol, {t});
            n->setData(0, Qt::UserRole, code);
            n->setIcon(0, IconoAvisoContrato(dibujo));
            if (code == codigo)
                Arbol->setCurrentItem(n);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TForm_aviso_contratos:\r") + e.texto());
    }
    // The contract asked for may no longer be in the result, so the first row is taken instead;
    // only an empty list leaves nothing selected.
    if (!Arbol->currentItem() && Arbol->topLevelItemCount() > 0)
        Arbol->setCurrentItem(Arbol->topLevelItem(0));
}

int TForm_aviso_contratos::ContratoActual() const
{
    return Arbol->currentItem() ? Arbol->currentItem()->data(0, Qt::UserRole).toInt() : 0;
}

// Reads the codes back from the rows in list order, without going to the database.
QList<int> TForm_aviso_contratos::Contratos() const
{
    QList<int> r;
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i)
        r << Arbol->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return r;
}

// Reached from the button and from a double click. With no row selected the code is 0 and nothing
// happens, not even the rights check.
void TForm_aviso_contratos::AbrirContrato()
{
    const int codigo = ContratoActual();
    if (codigo <= 0)
        return;
    // The card edits contracts: the same right as the clients window's contracts.
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    ::AbrirContrato(this, codigo);
    Consultar(codigo);
}

void TForm_aviso_contratos::AbrirAsistenteRenovacion()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    // Remembered before the window opens, so that the same row can be selected again after the
    // list is rebuilt.
    const int codigo = ContratoActual();
    {
        TFormClientes f(ConexionPrincipal(), this);
        // The renewal assistant is the clients window's second page; entering
        // it runs the page change, then its "Ver..." shows the contracts
        // pending renewal.
        if (f.paginas && f.paginas->count() > 1)
            f.paginas->setCurrentIndex(1);
        // The filter runs only if the page change took effect. The first button is checked
        // beforehand because Filtrar works with the chosen one.
        if (f.asistenteRenovacion && f.paginas && f.paginas->currentIndex() == 1) {
            if (QAbstractButton* pendientes = f.asistenteRenovacion->rg_filtro_renov->button(0))
                pendientes->setChecked(true);
            f.asistenteRenovacion->Filtrar();
        }
        ServicioDialogos::actual().ejecutar(f);
    }
    Consultar(codigo);
}

void MostrarAvisoContratos(QWidget* padre, const QString&)
{
    TForm_aviso_contratos f(ConexionPrincipal(), padre);
    f.cons = ConsultaContratosPendientes();
    f.valores = {f.hoy, f.hoy};
    // Filled before being shown, so an empty result returns without opening a window. A query that
    // fails before its first row ends the same way, after its error message.
    f.Consultar();
    if (f.Contratos().isEmpty())
        return;
    ServicioDialogos::actual().ejecutar(f);
}
