#pragma once
// KorMant's main menu: the buttons of the side bar, the items each one shows,
// and the access rule of every item.
#include "kormant/core/control_acceso.h"

#include <QList>
#include <QString>

struct OpcionMenu {
    QString texto;               // caption of the item (or of a button without items)
    ReglaAcceso regla = ReglaAcceso::Abierta;
    QString derecho;             // the right that governs it (ReglaAcceso::Derecho)
    QString imagen;              // name of its picture
};

struct BotonMenu {
    QString nombre;              // objectName of the button
    QString texto;
    QList<OpcionMenu> opciones;  // empty: the button itself is the option
    OpcionMenu propia;           // the option of a button without items
    QString imagen;
};

// The nine buttons in order, with their items in order.
const QList<BotonMenu>& BotonesMenu();
// Every option of the menu (items, and buttons without items) by its text;
// nullptr when none.
const OpcionMenu* BuscarOpcionMenu(const QString& texto);
QList<OpcionMenu> OpcionesMenu();
