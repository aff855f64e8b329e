/*
 * Serves clients, their services and the phones of these as a three-level tree for Qt's views.
 * Clients arrive in blocks or all at once; a branch is asked for through cargarRama when a view
 * wants it, and enters through PonerRama. An index carries a pointer to its parent's record: null
 * for a client, the Rama for a service, the NodoServicio for a phone. The index methods look at
 * that pointer first to know the level. fila_ gives the row of a client's code and ramas_ the
 * branches read, by code, so both must agree with clientes_.
 */
#include "korgestor/shell/modelo_clientes_gestor.h"

#include "korgestor/shell/form_main_gestor_nodos.h"

#include <algorithm>

namespace gestor {

namespace {
constexpr int kNivelCliente = 0;
constexpr int kNivelServicio = 1;
constexpr int kNivelTelefono = 2;
}  // namespace

ModeloClientesGestor::ModeloClientesGestor(QObject* parent) : QAbstractItemModel(parent) {}

ModeloClientesGestor::~ModeloClientesGestor() = default;

// Copies the characters into a buffer of the text's own, where a plain QString copy would share,
// and keep alive, the one it came from.
QString ModeloClientesGestor::Propia(const QString& texto)
{
    return texto.isEmpty() ? QString() : QString(texto.constData(), texto.size());
}

void ModeloClientesGestor::Vaciar()
{
    beginResetModel();
    ramas_.clear();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<Cliente>().swap(clientes_);
    fila_ = QHash<int, int>();
    endResetModel();
}

namespace {
void ReservarClientes(std::vector<ModeloClientesGestor::Cliente>& v, size_t n)
{
    // Grows by half again at most, so a long list does not keep twice its room.
    if (v.size() + n > v.capacity())
        v.reserve(std::max(v.size() + n, v.capacity() + v.capacity() / 2));
}
}  // namespace

void ModeloClientesGestor::AnadirClientes(std::vector<Cliente>&& nuevos)
{
    if (nuevos.empty())
        return;
    const int desde = int(clientes_.size());
    // Qt wants the first and last new row, both inclusive, before the data changes. An empty block
    // would give a last row before the first, hence the return above.
    beginInsertRows(QModelIndex(), desde, desde + int(nuevos.size()) - 1);
    ReservarClientes(clientes_, nuevos.size());
    fila_.reserve(qsizetype(clientes_.size() + nuevos.size()));
    for (Cliente& c : nuevos) {
        // The row is the size before the client is added. A code that comes twice keeps the later
        // row.
        fila_.insert(c.codigo, int(clientes_.size()));
        clientes_.push_back(std::move(c));
    }
    endInsertRows();
}

// The reset makes views drop their indexes, which may point into the branches freed here; branches
// have to be read again afterwards.
void ModeloClientesGestor::Reemplazar(std::vector<Cliente>&& clientes)
{
    beginResetModel();
    ramas_.clear();
    clientes_ = std::move(clientes);
    fila_ = QHash<int, int>();
    fila_.reserve(qsizetype(clientes_.size()));
    for (size_t k = 0; k < clientes_.size(); ++k)
        fila_.insert(clientes_[k].codigo, int(k));
    endResetModel();
}

void ModeloClientesGestor::Ajustar()
{
    clientes_.shrink_to_fit();
    fila_.squeeze();
}

QModelIndex ModeloClientesGestor::IndiceCliente(int codigo) const
{
    const int f = FilaCliente(codigo);
    return f < 0 ? QModelIndex() : createIndex(f, 0, nullptr);
}

QString ModeloClientesGestor::TextoCliente(int fila) const
{
    const Cliente& c = clientes_.at(size_t(fila));
    return c.brcode.isEmpty() ? c.nombre : NodoCliente(c.nombre, c.brcode, false, kFiltroTodos).texto;
}

const ModeloClientesGestor::Rama* ModeloClientesGestor::RamaDe(int fila) const
{
    const auto i = ramas_.find(clientes_.at(size_t(fila)).codigo);
    return i == ramas_.end() ? nullptr : i->second.get();
}

// Does nothing if the client is not in the list or its branch is already there, so a late or
// repeated answer does no harm; a new reading needs OlvidarRama or SacarRama first.
void ModeloClientesGestor::PonerRama(int cliente, std::vector<Servicio>&& servicios)
{
    const int fila = FilaCliente(cliente);
    if (fila < 0 || RamaLeida(cliente))
        return;
    auto rama = std::make_unique<Rama>();
    rama->nivel = kNivelCliente;
    rama->cliente = cliente;
    // Sized once, before any address is taken: phone indexes point at these elements, so the
    // vector must not grow later. The Rama itself stays put on the heap when its unique_ptr moves
    // into ramas_.
    rama->servicios.resize(servicios.size());
    for (size_t k = 0; k < servicios.size(); ++k) {
        NodoServicio& s = rama->servicios[k];
        s.nivel = kNivelServicio;
        s.datos = std::move(servicios[k]);
        s.rama = rama.get();
        s.fila = int(k);
    }
    const QModelIndex padre = createIndex(fila, 0, nullptr);
    // A client without services is stored too, with no rows announced. That marks it as read, so
    // it no longer offers to open or to fetch.
    if (rama->servicios.empty()) {
        ramas_.emplace(cliente, std::move(rama));
    } else {
        beginInsertRows(padre, 0, int(rama->servicios.size()) - 1);
        ramas_.emplace(cliente, std::move(rama));
        endInsertRows();
    }
    emit dataChanged(padre, padre, {kRolRama});
}

// Hands the branch to the caller instead of destroying it, so the records that service and phone
// indexes point to outlive the removal signals. Null means that it had not been read.
std::unique_ptr<ModeloClientesGestor::Rama> ModeloClientesGestor::QuitarRama(int cliente)
{
    const auto i = ramas_.find(cliente);
    if (i == ramas_.end())
        return nullptr;
    std::unique_ptr<Rama> rama;
    const QModelIndex padre = IndiceCliente(cliente);
    const int n = int(i->second->servicios.size());
    if (n > 0 && padre.isValid()) {
        beginRemoveRows(padre, 0, n - 1);
        rama = std::move(i->second);
        ramas_.erase(i);
        endRemoveRows();
    } else {
        rama = std::move(i->second);
        ramas_.erase(i);
    }
    if (padre.isValid())
        emit dataChanged(padre, padre, {kRolRama});
    return rama;
}

void ModeloClientesGestor::OlvidarRama(int cliente)
{
    QuitarRama(cliente);
}

// No value means the branch was never read; an empty vector means it was read and has no services.
std::optional<std::vector<ModeloClientesGestor::Servicio>> ModeloClientesGestor::SacarRama(int cliente)
{
    std::unique_ptr<Rama> rama = QuitarRama(cliente);
    if (!rama)
        return std::nullopt;
    std::vector<Servicio> servicios;
    servicios.reserve(rama->servicios.size());
    for (NodoServicio& s : rama->servicios)
        servicios.push_back(std::move(s.datos));
    return servicios;
}

QModelIndex ModeloClientesGestor::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < clientes_.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    const Padre* p = PadreDe(parent);
    if (!p) {
        const Rama* r = RamaDe(parent.row());
        if (!r || size_t(row) >= r->servicios.size())
            return {};
        // The pointer is converted to Padre before it becomes untyped, because it is read back as
        // a Padre; nivel then tells which record it really is.
        return createIndex(row, 0, static_cast<const Padre*>(r));
    }
    if (p->nivel == kNivelCliente) {
        const auto* r = static_cast<const Rama*>(p);
        const NodoServicio& s = r->servicios.at(size_t(parent.row()));
        if (size_t(row) >= s.datos.telefonos.size())
            return {};
        return createIndex(row, 0, static_cast<const Padre*>(&s));
    }
    return {};
}

QModelIndex ModeloClientesGestor::parent(const QModelIndex& child) const
{
    const Padre* p = child.isValid() ? PadreDe(child) : nullptr;
    if (!p)
        return {};
    if (p->nivel == kNivelCliente) {
        // The branch keeps the client's code and not its row, so the row is looked up each time. A
        // service knows its own row, which is fixed while the branch lives.
        const int f = FilaCliente(static_cast<const Rama*>(p)->cliente);
        return f < 0 ? QModelIndex() : createIndex(f, 0, nullptr);
    }
    const auto* s = static_cast<const NodoServicio*>(p);
    return createIndex(s->fila, 0, static_cast<const Padre*>(s->rama));
}

// A client whose branch is unread counts 0 rows, although hasChildren says yes; that pair is what
// makes a view call fetchMore.
int ModeloClientesGestor::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(clientes_.size());
    if (parent.column() != 0)
        return 0;
    const Padre* p = PadreDe(parent);
    if (!p) {
        const Rama* r = RamaDe(parent.row());
        return r ? int(r->servicios.size()) : 0;
    }
    if (p->nivel == kNivelCliente)
        return int(static_cast<const Rama*>(p)->servicios.at(size_t(parent.row())).datos.telefonos.size());
    return 0;
}

int ModeloClientesGestor::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant ModeloClientesGestor::Icono(int imagen) const
{
    return icono ? QVariant(icono(imagen)) : QVariant();
}

// Some roles change meaning with the level: kRolTexto is the brcode of a client but the activo of
// a service, and kRolCodigo is tel for a phone. kRolCliente gives the owning client's code at the
// three levels.
QVariant ModeloClientesGestor::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Padre* p = PadreDe(index);
    if (!p) {
        const Cliente& c = clientes_.at(size_t(index.row()));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return TextoCliente(index.row());
        case Qt::DecorationRole:
            return Icono(c.imagen);
        case kRolNivel:
            return kNivelCliente;
        case kRolCodigo:
        case kRolCliente:
            return c.codigo;
        case kRolImagen:
            return c.imagen;
        case kRolTexto:
            return c.brcode;
        case kRolRama:
            return RamaLeida(c.codigo);
        default:
            return {};
        }
    }
    if (p->nivel == kNivelCliente) {
        const auto* r = static_cast<const Rama*>(p);
        const Servicio& s = r->servicios.at(size_t(index.row())).datos;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return s.texto;
        case Qt::DecorationRole:
            return Icono(s.imagen);
        case kRolNivel:
            return kNivelServicio;
        case kRolCodigo:
            return s.codigo;
        case kRolCliente:
            return r->cliente;
        case kRolImagen:
            return s.imagen;
        case kRolTexto:
            return s.activo;
        default:
            return {};
        }
    }
    const auto* s = static_cast<const NodoServicio*>(p);
    const Telefono& t = s->datos.telefonos.at(size_t(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return t.texto;
    case Qt::DecorationRole:
        return Icono(t.imagen);
    case kRolNivel:
        return kNivelTelefono;
    case kRolCodigo:
        return t.tel;
    case kRolCliente:
        return s->rama->cliente;
    case kRolImagen:
        return t.imagen;
    default:
        return {};
    }
}

bool ModeloClientesGestor::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !clientes_.empty();
    const Padre* p = PadreDe(parent);
    if (!p) {
        // A client offers to open before its branch has been read.
        const Rama* r = RamaDe(parent.row());
        return !r || !r->servicios.empty();
    }
    return rowCount(parent) > 0;
}

// Only a client whose branch is not in ramas_ can fetch; an empty branch already read cannot.
bool ModeloClientesGestor::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && !PadreDe(parent) && !RamaDe(parent.row());
}

// Only asks, by client code; the rows appear when PonerRama is called. Without a cargarRama set,
// nothing happens.
void ModeloClientesGestor::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent) && cargarRama)
        cargarRama(clientes_.at(size_t(parent.row())).codigo);
}

Qt::ItemFlags ModeloClientesGestor::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace gestor
