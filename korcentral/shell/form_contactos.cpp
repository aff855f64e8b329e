/*
 * Lets the user pick a phone or an address from a tree and opens the window that writes to it. The
 * constructor reshapes the inherited summary window, MeteItem fills the tree, and accepting splits
 * the current node's text with DestinoDeNodo and passes the result to one of two static hooks. The
 * hooks are shared by all instances and start with working defaults, so replacing one changes
 * every window.
 */
#include "korcentral/shell/form_contactos.h"

#include "korcentral/shell/form_email.h"
#include "korcentral/shell/form_sms.h"

#include "korcentral/shell/idioma_central.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace central {

std::function<void(const QString&, const QString&)> TFormContactos::AbrirSMS = [](const QString& destino, const QString&) {
    AbrirFormSMS(nullptr, destino);
};
std::function<void(const QString&, const QString&)> TFormContactos::EscribirEmail = [](const QString& para, const QString& asunto) {
    AbrirFormEmail(nullptr, para, asunto);
};

DestinoContacto DestinoDeNodo(const QString& texto)
{
    const int p = texto.indexOf(QLatin1Char('('));
    if (p < 0)
        return {texto, {}};
    // The node was built as address, " (", name and ")".
    const int blanco = texto.lastIndexOf(QLatin1Char(' '), p - 1);
    DestinoContacto d;
    // For "600 (Ana)" p is 4 and the blank is at 3, which gives "600"; "600(Ana)" takes the
    // trimmed branch with the same result. When "(" comes first, p - 1 and a failed search are
    // both -1, and the >= 0 test keeps left(-1) from returning the whole text.
    d.destino = blanco >= 0 && blanco == p - 1 ? texto.left(blanco) : texto.left(p).trimmed();
    d.nombre = texto.mid(p + 1, qMax(0, texto.size() - p - 2));
    return d;
}

TFormContactos::TFormContactos(QWidget* parent) : TForm_ResTurno(parent, false)
{
    setObjectName(QStringLiteral("FormContactos"));
    setWindowTitle(QStringLiteral("Contactar con el servicio"));
    seccionPosicion = QStringLiteral("contactar");
    BEditarServ->hide();
    Panel_sup->show();
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    arbol->header()->hide();
    arbol->setRootIsDecorated(true);
    arbol->setFrameShape(QFrame::NoFrame);
    arbol->setExpandsOnDoubleClick(true);
    // The tree takes the memo's place.
    if (auto* v = qobject_cast<QVBoxLayout*>(layout())) {
        const int i = v->indexOf(resumen);
        v->insertWidget(i, arbol, 1);
    }
    resumen->hide();
    // "Imprimir" becomes the OK button of this window.
    BImprimir->setText(QStringLiteral("Aceptar"));
    BImprimir->setIcon(BOk->icon());
    // Cuts what the base connected from this button to this window, so a click only does what is
    // connected next.
    disconnect(BImprimir, nullptr, this, nullptr);
    connect(BImprimir, &QPushButton::clicked, this, [this] { BOk->click(); });
    BCerrar->setText(QStringLiteral("Cerrar"));
    disconnect(BCerrar, nullptr, this, nullptr);
    connect(BCerrar, &QPushButton::clicked, this, &QWidget::close);
    ColocarBotones();
}

void TFormContactos::MeteItem(QTreeWidgetItem* nodo, const QString& nombre)
{
    if (nodo)
        new QTreeWidgetItem(nodo, QStringList{nombre});
    else
        new QTreeWidgetItem(arbol, QStringList{nombre});
}

void TFormContactos::BOkClick()
{
    if (QTreeWidgetItem* nodo = arbol->currentItem()) {
        const DestinoContacto d = DestinoDeNodo(nodo->text(0));
        try {
            if (!d.destino.contains(QLatin1Char('@'))) {
                if (AbrirSMS)
                    AbrirSMS(d.destino, d.nombre);
            } else if (EscribirEmail) {
                EscribirEmail(d.destino, QStringLiteral("Korvanel ") + titulo_aplicacion);
            }
        } catch (...) {
        }
    }
    // Reached with no node selected and after a swallowed exception as well.
    close();
}

void TFormContactos::showEvent(QShowEvent* e)
{
    TForm_ResTurno::showEvent(e);
    Panel_sup->show();
    // expandAll acts on the nodes present at that moment, and the tree is still empty in the
    // constructor.
    arbol->expandAll();
}

}  // namespace central
