#pragma once
// A tree over the work database: each level is a statement whose named
// parameters take the values of the same-named columns of the parent row, and
// is read when its parent opens. The texts and icons of a node are computed
// when shown, so that the window's options (alarms, journeys) repaint them
// without reading again. Positions are kept as the key values of each level,
// which outlive a new analysis where the rows still exist.
#include <QAbstractItemModel>
#include <QHash>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct NivelArbolTrabajo {
    QString sql;              // named parameters (:campo) come from the parent row
    QStringList claves;       // columns that identify a row of this level under its parent
    // Result filter: rows whose `campoFiltro` differs from `valorFiltro` are
    // left out (while `valorFiltro` is valid).
    QString campoFiltro;
    QVariant valorFiltro;
};

// What a node shows: its text and the names of its icons (the first one is
// drawn; all are given to the icon role for whoever checks their meaning).
struct AspectoNodo {
    QString texto;
    QStringList iconos;
};

class TModeloArbolTrabajo : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Nodo {
        Nodo* padre = nullptr;
        int nivel = -1;        // -1 the invisible root
        int fila = 0;
        QHash<QString, QVariant> registro;   // column names in lower case
        std::vector<std::unique_ptr<Nodo>> hijos;
        bool cargado = false;
        QVariant valor(const QString& campo) const { return registro.value(campo); }
    };
    using Describir = std::function<AspectoNodo(const Nodo&)>;

    // Role carrying the icon names of a node (QStringList).
    static constexpr int RolIconos = Qt::UserRole + 1;

    explicit TModeloArbolTrabajo(QObject* parent = nullptr);
    ~TModeloArbolTrabajo() override;

    void setNiveles(QList<NivelArbolTrabajo> niveles);
    QList<NivelArbolTrabajo>& niveles() { return niveles_; }
    void setDescribir(Describir d) { describir_ = std::move(d); }

    // Reads the first level (the connection is the calling thread's work
    // database unless one is given). Throws ErrorBaseDatos.
    void abrir(QSqlDatabase db = {});
    void cerrar();
    bool abierto() const { return abierto_; }
    // Repaints every node (the options changed, not the rows).
    void repintar();

    // Reads the children of a node when not read yet. Throws ErrorBaseDatos.
    void cargarHijos(const QModelIndex& padre);
    const Nodo* nodo(const QModelIndex& i) const;
    AspectoNodo aspecto(const QModelIndex& i) const;

    // The key values from the first level down to the node, and back: the
    // deepest node of a remembered path that still exists (reading children
    // on the way), or an invalid index.
    QList<QVariantList> ruta(const QModelIndex& i) const;
    QModelIndex buscarRuta(const QList<QVariantList>& ruta);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    Nodo* nodoDe(const QModelIndex& i) const;
    void leer(Nodo& padre);
    QVariantList claves(const Nodo& n) const;

    QList<NivelArbolTrabajo> niveles_;
    Describir describir_;
    Nodo raiz_;
    QSqlDatabase db_;
    bool abierto_ = false;
};

// Icons by meaning, drawn once (a coloured disc with a letter); unknown names
// give an empty icon.
QIcon IconoPresencia(const QString& nombre);
// The first two icons of a node side by side.
QIcon IconosPresencia(const QStringList& nombres);

// What the trees of the presence and schedule windows read from a node and
// how they show dates and times.
double RealPres(const TModeloArbolTrabajo::Nodo& n, const char* campo);
int EnteroPres(const TModeloArbolTrabajo::Nodo& n, const char* campo);
bool BoolPres(const TModeloArbolTrabajo::Nodo& n, const char* campo);
QString TextoPres(const TModeloArbolTrabajo::Nodo& n, const char* campo);
QString DiaPres(const QVariant& v);    // "DD/MM/YY, ddd"
QString HoraPres(const QVariant& v);   // "HH:MM"
// Minutes of a length of time in days, as the comparisons round them.
qint64 MinutosPres(double dias);

class QTreeWidget;
class QWidget;
// An assignment history ("dtini - name", a disabled owner marked " (BAJA)")
// of the point or reader `clave` on the program's connection: `sql` gives
// dtini, the owner's code, name and disabled flag. `iconoActivo` (may be
// empty) and `iconoBaja` are the icon names of an enabled and a disabled
// owner. Database errors reach the caller.
void LlenarHistorialAsignaciones(QTreeWidget* lista, const QString& sql, const QVariant& clave,
                                 const QString& iconoBaja, const QString& iconoActivo = {},
                                 const QString& textoBaja = QStringLiteral("BAJA"));

// The owner of a window opened from another: the modal window in front, if any.
QWidget* DuenoVentanaPresencia(QWidget* propietario);
