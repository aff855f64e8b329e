#pragma once
// "Contactar con el servicio": the tree of the phones and addresses of a
// service and of the system's responsibles; OK on a node opens the SMS
// window for a phone or the e-mail dialog for an address. The summary
// window's frame with a tree in place of the memo.
#include "korcentral/shell/form_res_turno.h"

#include <QString>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace central {

// What a node's text names: the text before the blank that precedes its
// first "(" and the name between that "(" and the last character; a text
// without "(" is the destination whole.
struct DestinoContacto {
    QString destino;
    QString nombre;
};
DestinoContacto DestinoDeNodo(const QString& texto);

class TFormContactos : public TForm_ResTurno {
    Q_OBJECT
public:
    explicit TFormContactos(QWidget* parent = nullptr);

    QTreeWidget* arbol = nullptr;

    // Adds `nombre` under `nodo`, or as a root node when `nodo` is null.
    void MeteItem(QTreeWidgetItem* nodo, const QString& nombre);
    void BOkClick() override;

    // The windows a choice opens: the SMS window (destination, name) and the
    // e-mail window (recipient, subject).
    static std::function<void(const QString& destino, const QString& nombre)> AbrirSMS;
    static std::function<void(const QString& para, const QString& asunto)> EscribirEmail;

protected:
    void showEvent(QShowEvent* e) override;
};

}  // namespace central
