/*
 * Feeds Qt tree views from a chain of SQL statements, one per level, and supplies the icon, text
 * and time helpers the trees draw with. abrir reads the first level through leer; from then on the
 * view asks hasChildren, canFetchMore and fetchMore, and cargarHijos reads one parent's rows when
 * they are wanted. Nodes own their children while indexes carry raw node pointers, so rows are
 * dropped inside a model reset and added between beginInsertRows and endInsertRows. Levels are set
 * before abrir, because setNiveles closes the tree, and data returns nothing until a describe
 * callback is set.
 */
#include "kormant/presence/form_presencia_arbol.h"

#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QTreeWidget>

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

TModeloArbolTrabajo::TModeloArbolTrabajo(QObject* parent) : QAbstractItemModel(parent) {}
TModeloArbolTrabajo::~TModeloArbolTrabajo() = default;

// Closes first: loaded nodes refer to their level by its position in niveles_, so they must not
// outlive the list they were read with.
void TModeloArbolTrabajo::setNiveles(QList<NivelArbolTrabajo> niveles)
{
    cerrar();
    niveles_ = std::move(niveles);
}

// Rereads from the root inside a model reset, so indexes and node pointers taken earlier die here.
// Callers that want to keep a position take ruta before and use buscarRuta afterwards.
void TModeloArbolTrabajo::abrir(QSqlDatabase db)
{
    beginResetModel();
    raiz_.hijos.clear();
    raiz_.cargado = false;
    abierto_ = false;
    try {
        // The connection is kept in db_ because deeper levels are queried later, when their
        // parents open; it has to stay open as long as the tree does.
        db_ = db.isValid() ? db : BaseTemporal();
        leer(raiz_);
        abierto_ = true;
    } catch (...) {
        // The reset must be closed on this path too, or attached views would stay in the middle of
        // it. abierto_ is still false, so the model ends up empty and closed.
        raiz_.hijos.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TModeloArbolTrabajo::cerrar()
{
    beginResetModel();
    raiz_.hijos.clear();
    raiz_.cargado = false;
    abierto_ = false;
    endResetModel();
}

void TModeloArbolTrabajo::repintar()
{
    // Only the display changes: a layout change repaints every visible node
    // without losing the expanded ones.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void TModeloArbolTrabajo::leer(Nodo& padre)
{
    const int nivel = padre.nivel + 1;
    // Set before the level check, so a node of the last level also counts as read and is not asked
    // again.
    padre.cargado = true;
    if (nivel >= niveles_.size())
        return;
    const NivelArbolTrabajo& def = niveles_.at(nivel);
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(def.sql))
        throw ErrorBaseDatos(q.lastError().text());
    // Every named parameter is the parent's column of that name.
    static const QRegularExpression parametro(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    // A name used twice in the statement is bound once, as binding by name covers each of its
    // appearances.
    QStringList vistos;
    for (auto it = parametro.globalMatch(def.sql); it.hasNext();) {
        const QString nombre = it.next().captured(1);
        if (vistos.contains(nombre))
            continue;
        vistos << nombre;
        // Column names are stored in lower case, hence the conversion. A name the parent lacks
        // gives an invalid QVariant, which binds as NULL; at the first level that applies to any
        // parameter, since the root has no row.
        q.bindValue(QLatin1Char(':') + nombre, padre.registro.value(nombre.toLower()));
    }
    if (!q.exec())
        throw ErrorBaseDatos(q.lastError().text());
    const bool filtrar = !def.campoFiltro.isEmpty() && def.valorFiltro.isValid();
    const QString campoFiltro = def.campoFiltro.toLower();
    while (Siguiente(q)) {
        auto n = std::make_unique<Nodo>();
        const QSqlRecord r = q.record();
        for (int c = 0; c < r.count(); ++c)
            n->registro.insert(r.fieldName(c).toLower(), q.value(c));
        if (filtrar && n->registro.value(campoFiltro) != def.valorFiltro)
            continue;
        n->padre = &padre;
        n->nivel = nivel;
        // Numbered after the filter, so fila matches the position in hijos: with three rows and
        // the second left out, the others get 0 and 1. index and parent rely on that match.
        n->fila = int(padre.hijos.size());
        padre.hijos.push_back(std::move(n));
    }
}

void TModeloArbolTrabajo::cargarHijos(const QModelIndex& i)
{
    Nodo* n = i.isValid() ? nodoDe(i) : &raiz_;
    if (!n || n->cargado || !abierto_)
        return;
    // The rows are read into a temporary parent because beginInsertRows needs their number before
    // they appear. It copies what leer uses, the level to choose the statement and the row to fill
    // its parameters. If leer throws, the real node is untouched and still unread.
    Nodo temporal;
    temporal.nivel = n->nivel;
    temporal.registro = n->registro;
    leer(temporal);
    n->cargado = true;
    if (temporal.hijos.empty())
        return;
    // The last row is inclusive: three children are announced as 0 to 2. An empty result has no
    // such range, which is why it returned earlier.
    beginInsertRows(i, 0, int(temporal.hijos.size()) - 1);
    for (auto& h : temporal.hijos) {
        // leer pointed the children at the temporary node, which dies with this call, so they are
        // linked to the real parent before anyone can follow padre.
        h->padre = n;
        n->hijos.push_back(std::move(h));
    }
    endInsertRows();
}

TModeloArbolTrabajo::Nodo* TModeloArbolTrabajo::nodoDe(const QModelIndex& i) const
{
    return i.isValid() ? static_cast<Nodo*>(i.internalPointer()) : nullptr;
}

const TModeloArbolTrabajo::Nodo* TModeloArbolTrabajo::nodo(const QModelIndex& i) const { return nodoDe(i); }

AspectoNodo TModeloArbolTrabajo::aspecto(const QModelIndex& i) const
{
    const Nodo* n = nodoDe(i);
    if (!n || !describir_)
        return {};
    return describir_(*n);
}

QVariantList TModeloArbolTrabajo::claves(const Nodo& n) const
{
    QVariantList r;
    if (n.nivel >= 0 && n.nivel < niveles_.size())
        for (const QString& c : niveles_.at(n.nivel).claves)
            r << n.registro.value(c.toLower());
    return r;
}

// Climbs from the node to the root, prepending each level's keys, so the list runs from the first
// level down. An invalid index gives an empty path.
QList<QVariantList> TModeloArbolTrabajo::ruta(const QModelIndex& i) const
{
    QList<QVariantList> r;
    for (const Nodo* n = nodoDe(i); n && n->nivel >= 0; n = n->padre)
        r.prepend(claves(*n));
    return r;
}

// Follows the path one level at a time, loading children as needed, and stops at the first step
// without a match. For a path of guard, day and presence whose presence is gone, it returns the
// day. An error while reading a level reaches the caller.
QModelIndex TModeloArbolTrabajo::buscarRuta(const QList<QVariantList>& camino)
{
    QModelIndex actual;
    for (const QVariantList& paso : camino) {
        cargarHijos(actual);
        Nodo* n = actual.isValid() ? nodoDe(actual) : &raiz_;
        QModelIndex encontrado;
        for (const auto& h : n->hijos)
            if (claves(*h) == paso) {
                encontrado = createIndex(h->fila, 0, h.get());
                break;
            }
        if (!encontrado.isValid())
            break;
        actual = encontrado;
    }
    return actual;
}

QModelIndex TModeloArbolTrabajo::index(int row, int column, const QModelIndex& parent) const
{
    const Nodo* p = parent.isValid() ? nodoDe(parent) : &raiz_;
    if (!p || column != 0 || row < 0 || row >= int(p->hijos.size()))
        return {};
    return createIndex(row, 0, p->hijos.at(size_t(row)).get());
}

QModelIndex TModeloArbolTrabajo::parent(const QModelIndex& child) const
{
    const Nodo* n = nodoDe(child);
    // The root has no index of its own, so children of raiz_ answer with an invalid parent, as Qt
    // expects of top-level rows.
    if (!n || !n->padre || n->padre == &raiz_)
        return {};
    return createIndex(n->padre->fila, 0, n->padre);
}

int TModeloArbolTrabajo::rowCount(const QModelIndex& parent) const
{
    const Nodo* p = parent.isValid() ? nodoDe(parent) : &raiz_;
    return p ? int(p->hijos.size()) : 0;
}

int TModeloArbolTrabajo::columnCount(const QModelIndex&) const { return 1; }

QVariant TModeloArbolTrabajo::data(const QModelIndex& i, int role) const
{
    if (!i.isValid() || !describir_)
        return {};
    // Leaves before calling describir_, as views ask for many other roles on each paint and the
    // description is computed anew each time.
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != RolIconos && role != Qt::ToolTipRole)
        return {};
    const AspectoNodo a = describir_(*nodoDe(i));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return a.texto;
    case Qt::DecorationRole: return a.iconos.isEmpty() ? QVariant() : QVariant(IconosPresencia(a.iconos));
    default: return a.iconos;
    }
}

// An unread node above the last level answers true without a query, so it gets its expander at
// once; after reading, the answer depends on the rows found. A node without children therefore
// loses the expander once opened.
bool TModeloArbolTrabajo::hasChildren(const QModelIndex& parent) const
{
    const Nodo* p = parent.isValid() ? nodoDe(parent) : &raiz_;
    if (!p)
        return false;
    if (!p->cargado)
        return abierto_ && p->nivel + 1 < niveles_.size();
    return !p->hijos.empty();
}

bool TModeloArbolTrabajo::canFetchMore(const QModelIndex& parent) const
{
    const Nodo* p = parent.isValid() ? nodoDe(parent) : &raiz_;
    return p && abierto_ && !p->cargado && p->nivel + 1 < niveles_.size();
}

// Called by the view, so the database error is shown here instead of crossing Qt's code. The node
// stays unread, and the next request tries the query again.
void TModeloArbolTrabajo::fetchMore(const QModelIndex& parent)
{
    try {
        cargarHijos(parent);
    } catch (const ErrorBaseDatos& e) {
        // The level stays empty and the display as it was.
        AlertaProgramacion(QStringLiteral("Error en ") + objectName() + QStringLiteral(":\r") + e.texto());
    }
}

QIcon IconoPresencia(const QString& nombre)
{
    struct Dibujo {
        const char* nombre;
        QColor color;
        const char* letra;
    };
    static const Dibujo dibujos[] = {
        {"operario", QColor(40, 110, 200), "O"},         {"operario_baja", QColor(150, 150, 150), "O"},
        {"cliente", QColor(30, 150, 70), "C"},           {"cliente_baja", QColor(150, 150, 150), "C"},
        {"dia", QColor(90, 90, 160), "D"},               {"presencia", QColor(0, 140, 140), "P"},
        {"manual", QColor(200, 120, 0), "M"},            {"servicio", QColor(120, 60, 160), "S"},
        {"corte", QColor(80, 80, 80), "X"},              {"alarma", QColor(220, 30, 30), "!"},
        {"bajo_minimo", QColor(230, 150, 0), "-"},       {"sobre_maximo", QColor(200, 0, 0), "+"},
        {"abierta", QColor(240, 190, 0), "?"},           {"traslado_largo", QColor(200, 60, 120), "T"},
        {"traslado_ok", QColor(60, 170, 60), "T"},       {"sin_traslado", QColor(170, 170, 170), "T"},
        {"festivo", QColor(60, 160, 220), "F"},          {"sin_presencia", QColor(120, 0, 0), "0"},
        {"correcta", QColor(30, 170, 30), "\u2713"},
    };
    // Unknown names are cached too, as empty icons. QPixmap belongs to the GUI thread and the
    // cache has no lock, so call this from that thread.
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(nombre); it != cache.constEnd())
        return *it;
    QIcon icono;
    for (const Dibujo& d : dibujos)
        if (nombre == QLatin1String(d.nombre)) {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setBrush(d.color);
            g.setPen(Qt::NoPen);
            g.drawEllipse(1, 1, 14, 14);
            g.setPen(Qt::white);
            QFont f = g.font();
            f.setPixelSize(10);
            f.setBold(true);
            g.setFont(f);
            g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(d.letra));
            // The painter has to let go of the pixmap before the icon takes it.
            g.end();
            icono = QIcon(p);
        }
    cache.insert(nombre, icono);
    return icono;
}

QIcon IconosPresencia(const QStringList& nombres)
{
    // The state icon and, beside it, the alarm one (as the trees draw both).
    static QHash<QString, QIcon> cache;
    const QString clave = nombres.join(QLatin1Char('|'));
    if (auto it = cache.constFind(clave); it != cache.constEnd())
        return *it;
    QPixmap p(32, 16);
    p.fill(Qt::transparent);
    {
        QPainter g(&p);
        // Each icon has a 16-pixel half: the second starts at x = 16. With a single name the right
        // half stays transparent, so the width is the same for one icon or two.
        for (int i = 0; i < qMin<qsizetype>(2, nombres.size()); ++i)
            g.drawPixmap(i * 16, 0, IconoPresencia(nombres.at(i)).pixmap(16, 16));
    }
    const QIcon icono(p);
    cache.insert(clave, icono);
    return icono;
}

double RealPres(const TModeloArbolTrabajo::Nodo& n, const char* campo) { return n.valor(QString::fromLatin1(campo)).toDouble(); }
int EnteroPres(const TModeloArbolTrabajo::Nodo& n, const char* campo) { return int(std::lround(RealPres(n, campo))); }
// Depends on the value converting to a number: 1 is true, while 0, negatives, NULL and non-numeric
// text are false.
bool BoolPres(const TModeloArbolTrabajo::Nodo& n, const char* campo) { return RealPres(n, campo) > 0; }
QString TextoPres(const TModeloArbolTrabajo::Nodo& n, const char* campo) { return n.valor(QString::fromLatin1(campo)).toString(); }

QString DiaPres(const QVariant& v)
{
    const QDate d = FechaTrabajo(v);
    if (!d.isValid())
        return {};
    const QStringList& dias = NombresFechaActuales().diasCortos;
    // Qt counts Monday as 1 and Sunday as 7, and the name list starts on Sunday: 7 % 7 = 0 picks
    // the first name, Monday picks index 1.
    const QString nombre = dias.size() == 7 ? dias.at(d.dayOfWeek() % 7) : QString();
    return d.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + nombre;
}

QString HoraPres(const QVariant& v)
{
    const QDateTime t = FechaHoraTrabajo(v);
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

// Rounds to the nearest minute, which absorbs floating-point error in day fractions: 0.3125 days
// gives 450 minutes.
qint64 MinutosPres(double dias) { return std::llround(dias * 24 * 60); }

void LlenarHistorialAsignaciones(QTreeWidget* lista, const QString& sql, const QVariant& clave, const QString& iconoBaja,
                                 const QString& iconoActivo, const QString& textoBaja)
{
    // Cleared before the key is checked, so a presence without point or reader empties the list
    // instead of keeping the previous history.
    lista->clear();
    if (!clave.isValid() || clave.isNull())
        return;
    QSqlQuery q = Ejecutar(ConexionPrincipal(), sql, {clave.toLongLong()});
    while (Siguiente(q)) {
        const bool baja = TextoBD(q.value(3)) == QLatin1String("T");
        QString texto = q.value(0).toDate().toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - ") + TextoBD(q.value(2));
        if (baja)
            texto += QStringLiteral(" (") + textoBaja + QStringLiteral(")");
        auto* item = new QTreeWidgetItem(lista, {texto});
        const QString icono = baja ? iconoBaja : iconoActivo;
        item->setIcon(0, icono.isEmpty() ? QIcon() : IconoPresencia(icono));
        item->setData(0, TModeloArbolTrabajo::RolIconos, baja ? QStringList{QStringLiteral("baja")} : QStringList());
    }
}

QWidget* DuenoVentanaPresencia(QWidget* propietario)
{
    // An application-modal window blocks the others, so a new window has to belong to it to stay
    // in front and take input.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return propietario;
}
