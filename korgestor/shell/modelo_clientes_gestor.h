#pragma once
// The model of KorGestor's clients tree. A long list of clients costs only a
// small record per client (its code, its image, its name and the code it has
// in its branch office, each text in a buffer of its own size); nothing of a client's services and
// phones exists until its branch opens, and what a branch read is dropped
// when the branch is read again.
#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace gestor {

// Roles of the tree's rows.
// kRolRama: a client whose services and phones have been read.
enum RolArbolGestor { kRolNivel = Qt::UserRole + 1, kRolCodigo, kRolImagen, kRolCliente, kRolTexto, kRolRama };

class ModeloClientesGestor : public QAbstractItemModel {
public:
    struct Cliente {
        int codigo = 0;
        int imagen = 0;
        QString nombre;
        QString brcode;   // null for a local client
    };
    struct Telefono {
        QString tel;
        QString texto;
        int imagen = 0;
    };
    struct Servicio {
        int codigo = 0;
        int imagen = 0;
        bool activo = false;
        QString texto;
        std::vector<Telefono> telefonos;
    };

    explicit ModeloClientesGestor(QObject* parent = nullptr);
    ~ModeloClientesGestor() override;

    // Asked to read a client's branch when it is to open.
    std::function<void(int cliente)> cargarRama;
    // The icon of an image of the window's list.
    std::function<QIcon(int imagen)> icono;

    // A copy of a text read in a buffer just its size (a text read from a
    // padded field keeps the room of the whole field); null for none.
    static QString Propia(const QString& texto);
    // No rows.
    void Vaciar();
    void AnadirClientes(std::vector<Cliente>&& nuevos);
    // The whole list at once, in place of what was shown (no branch read).
    void Reemplazar(std::vector<Cliente>&& clientes);
    // The list is whole: no room is kept for more rows.
    void Ajustar();
    int FilaCliente(int codigo) const { return fila_.value(codigo, -1); }
    QModelIndex IndiceCliente(int codigo) const;
    int CodigoCliente(int fila) const { return clientes_.at(size_t(fila)).codigo; }
    QString TextoCliente(int fila) const;

    bool RamaLeida(int cliente) const { return ramas_.find(cliente) != ramas_.end(); }
    // The client's services and phones as read; nothing when the client is
    // not in the list or its branch is already there.
    void PonerRama(int cliente, std::vector<Servicio>&& servicios);
    // Drops what was read of the client's branch: it is read again when it opens.
    void OlvidarRama(int cliente);
    // What was read of the client's branch, taken out of the list (to be
    // put back with PonerRama in a list read again); none when unread.
    std::optional<std::vector<Servicio>> SacarRama(int cliente);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // A row that has rows under it: a read branch (its services) or a
    // service (its phones). Indices of the rows below point to it.
    struct Padre {
        int nivel = 0;
    };
    struct Rama;
    struct NodoServicio : Padre {
        Servicio datos;
        Rama* rama = nullptr;
        int fila = 0;
    };
    struct Rama : Padre {
        int cliente = 0;
        std::vector<NodoServicio> servicios;
    };

    static const Padre* PadreDe(const QModelIndex& i) { return static_cast<const Padre*>(i.internalPointer()); }
    const Rama* RamaDe(int fila) const;
    // Takes the client's branch out of the list (the view told); null when unread.
    std::unique_ptr<Rama> QuitarRama(int cliente);
    QVariant Icono(int imagen) const;

    std::vector<Cliente> clientes_;
    QHash<int, int> fila_;
    std::unordered_map<int, std::unique_ptr<Rama>> ramas_;
};

}  // namespace gestor
