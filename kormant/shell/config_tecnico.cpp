/*
 * Adds the hidden technician tabs to the configuration form and lets them be seen only after the
 * access check passes. InstalarPaginasTecnico builds everything once and connects the signals;
 * BMantenimientoClick then asks for the code, shows the tabs and loads the reader list. A change
 * of the form's page, or a Show event of the form itself, hides the tabs again, so the next entry
 * goes through the check once more. The reader model is shared by the page, the formatting button
 * and the tab-change handler, and is a child of the reader page.
 */
#include "kormant/shell/config_tecnico.h"

#include "kormant/readers/form_buscar_udp.h"
#include "kormant/readers/formatear_lector.h"
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/form_config.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// Held in a variable so that the check can be replaced; BMantenimientoClick treats an empty
// function as a refusal.
std::function<bool()> clave_tecnico = [] { return ClaveOlvidada(); };

namespace {
// The readers of the installation, `lastcap` as "DD/MM/YY HH:nn".
class tec_ModeloLectores : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex& i, int rol) const override
    {
        const QVariant v = QSqlQueryModel::data(i, rol);
        // The column is found by name, since "select *" fixes no position for it. Only the display
        // role is turned into text: a reading taken on 5 March 2024 at 14:07 shows as "05/03/24
        // 14:07", a null one as an empty cell, and other roles keep the raw value.
        if (rol == Qt::DisplayRole && record().fieldName(i.column()).compare(QLatin1String("lastcap"), Qt::CaseInsensitive) == 0)
            return v.isNull() ? QVariant() : QVariant(v.toDateTime().toString(QStringLiteral("dd/MM/yy HH:mm")));
        return v;
    }
    void abrir()
    {
        // Read whole in a transaction that ends here: the page holds none
        // while shown. A failure leaves the list empty and is told.
        try {
            QSqlDatabase db = ConexionPrincipal();
            Transaccion t(db);
            setQuery(Ejecutar(db, QStringLiteral("select *\nfrom readers\norder by series, code"), {}, false));
            // QSqlQueryModel fetches rows in portions on demand, so they are brought in here,
            // before the transaction is confirmed.
            LeerFilasModelo(*this);
            t.confirmar();
        } catch (const std::exception& e) {
            clear();
            AlertaProgramacion(QStringLiteral("Error en la lista de lectores:\r") + QString::fromUtf8(e.what()));
        }
    }
};

// Hides the technician pages when the form is shown again.
class tec_FiltroMostrar : public QObject {
public:
    // The parent must be the form whose Show event is watched, because eventFilter compares the
    // event's object with parent(). It also owns the filter.
    tec_FiltroMostrar(QTabWidget* paginas, QObject* padre) : QObject(padre), paginas_(paginas) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o == parent())
            paginas_->hide();
        // False lets the event go on to the form, which still has to handle its own showing.
        return false;
    }

private:
    QTabWidget* paginas_;
};

// Runs a service with its button disabled and the wait cursor on, then reloads the reader list. A
// null modelo means there is no list to refresh.
void tec_Servicio(QPushButton* b, const std::function<void()>& accion, tec_ModeloLectores* modelo)
{
    // The action is captured by copy because the connection outlives this call, and the button as
    // context ends the connection with it.
    QObject::connect(b, &QPushButton::clicked, b, [b, accion, modelo] {
        b->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        accion();
        QApplication::restoreOverrideCursor();
        b->setEnabled(true);
        if (modelo)
            modelo->abrir();
    });
}

QWidget* tec_PaginaLectores(QWidget* ventana, tec_ModeloLectores*& modelo)
{
    auto* p = new QWidget;
    p->setObjectName(QStringLiteral("TabLectores"));
    auto* v = new QVBoxLayout(p);
    auto* grid = new QTableView(p);
    grid->setObjectName(QStringLiteral("DBGrid2"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The model is handed back through the reference parameter and must exist before tec_Servicio
    // below copies the pointer.
    modelo = new tec_ModeloLectores(p);
    modelo->setObjectName(QStringLiteral("qLectores"));
    grid->setModel(modelo);
    v->addWidget(grid, 1);
    auto* fila = new QHBoxLayout;
    auto boton = [&](const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, p);
        b->setObjectName(QString::fromLatin1(nombre));
        fila->addWidget(b);
        return b;
    };
    QPushButton* formatear = boton("BFormat_Lector", QStringLiteral("Formatear lector"));
    QPushButton* bt = boton("BReinicModuloBT", QStringLiteral("Reset chip BT"));
    QPushButton* boot = boton("BBootLoader", QStringLiteral("BOOT"));
    fila->addStretch(1);
    v->addLayout(fila);
    tec_Servicio(formatear, [ventana] { BFormat_LectorClick(ventana); }, modelo);
    tec_Servicio(bt, [] { BReinicModuloBTClick(); }, nullptr);
    tec_Servicio(boot, [] { BBootLoaderClick(); }, nullptr);
    return p;
}
}   // namespace

QTabWidget* PaginasMantenimiento(TFormconfig& f) { return f.findChild<QTabWidget*>(QStringLiteral("paginas_mantenimiento")); }

void InstalarPaginasTecnico(TFormconfig& f)
{
    auto* pagina = new QWidget;
    pagina->setObjectName(QStringLiteral("TabMantenimiento"));
    auto* v = new QVBoxLayout(pagina);
    auto* fila = new QHBoxLayout;
    auto* acceder = new QPushButton(QStringLiteral("Acceder a mantenimiento"), pagina);
    acceder->setObjectName(QStringLiteral("BMantenimiento"));
    fila->addWidget(acceder);
    fila->addStretch(1);
    v->addLayout(fila);

    auto* paginas = new QTabWidget(pagina);
    paginas->setObjectName(QStringLiteral("paginas_mantenimiento"));
    tec_ModeloLectores* modelo = nullptr;
    paginas->addTab(tec_PaginaLectores(&f, modelo), QStringLiteral("Lectores"));
    paginas->addTab(CrearPaginaFicheros(), QStringLiteral("Ficheros"));
    paginas->addTab(CrearPaginaComandosSQL(), QStringLiteral("Comandos SQL y tablas"));
    // Hidden explicitly, which is the state BMantenimientoClick tests before it asks for the code.
    paginas->hide();
    v->addWidget(paginas, 1);
    f.paginas->addTab(pagina, QStringLiteral("Mantenimiento"));

    QObject::connect(acceder, &QPushButton::clicked, &f, [&f] { BMantenimientoClick(f); });
    // Connected after the tabs are added, so that building the page does not already query the
    // readers. From then on, each return to the first tab reloads them.
    QObject::connect(paginas, &QTabWidget::currentChanged, paginas, [modelo](int i) {
        if (i == 0)
            modelo->abrir();
    });
    QObject::connect(f.paginas, &QTabWidget::currentChanged, paginas, [paginas] { paginas->hide(); });
    f.installEventFilter(new tec_FiltroMostrar(paginas, &f));

    // "Gestionar fichadores de red" of the capture page: the controller
    // search for management only.
    if (auto* ethernet = f.findChild<QPushButton*>(QStringLiteral("BEthernet"))) {
        ethernet->setEnabled(true);
        QObject::connect(ethernet, &QPushButton::clicked, &f, [&f] { AbrirBuscarUDP(&f); });
    }
}

void BMantenimientoClick(TFormconfig& f)
{
    QTabWidget* paginas = PaginasMantenimiento(f);
    // isHidden tells an explicit hide from a widget that is merely not visible because its parent
    // is not shown. Tabs already open need no second code.
    if (!paginas || !paginas->isHidden())
        return;
    if (!clave_tecnico || !clave_tecnico())
        return;
    // The pages take the whole room the "Mantenimiento" page leaves them.
    paginas->setCurrentIndex(0);
    paginas->show();
    // Loaded explicitly, since currentChanged does not fire when the first tab was already the
    // current one.
    if (auto* modelo = paginas->findChild<tec_ModeloLectores*>(QStringLiteral("qLectores")))
        modelo->abrir();
}
