#pragma once
// Whether every text of a window is shown whole: each visible label, button,
// check box, radio button, group title and drop-down entry has the room its
// text needs in the widget's font, and every visible widget lies inside the
// window, which fits a 1366 x 768 screen. The answer lists what is cut.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QWidget>

namespace prueba_textos {

inline QString Nombre(const QWidget* w, const QString& texto)
{
    return QStringLiteral("%1 \"%2\"").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(), texto);
}

// The widest line of a text (line breaks and the '&' of shortcuts count as
// Qt draws them).
inline int AnchoTexto(const QFontMetrics& fm, QString texto)
{
    texto.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    texto.remove(QLatin1Char('&'));
    texto.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    int ancho = 0;
    for (const QString& l : texto.split(QLatin1Char('\n')))
        ancho = qMax(ancho, fm.horizontalAdvance(l));
    return ancho;
}

inline QStringList TextosCortados(QWidget* ventana, QSize pantalla = QSize(1366, 768))
{
    QStringList r;
    if (ventana->frameGeometry().width() > pantalla.width() || ventana->frameGeometry().height() > pantalla.height())
        r << QStringLiteral("la ventana (%1x%2) no cabe en %3x%4")
                 .arg(ventana->frameGeometry().width())
                 .arg(ventana->frameGeometry().height())
                 .arg(pantalla.width())
                 .arg(pantalla.height());
    const QRect dentro = ventana->rect();
    for (QWidget* w : ventana->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(ventana) || w->isWindow())
            continue;
        // Inside every ancestor up to the window (a child beyond its parent's edge is cut).
        const QRect enVentana(w->mapTo(ventana, QPoint(0, 0)), w->size());
        bool visible = true;
        for (QWidget* p = w->parentWidget(); p && p != ventana; p = p->parentWidget()) {
            const QRect rp(p->mapTo(ventana, QPoint(0, 0)), p->size());
            if (!rp.contains(enVentana)) {
                // Inside a scroll area's viewport a widget may lie beyond the visible part.
                if (p->objectName() == QLatin1String("qt_scrollarea_viewport"))
                    visible = false;
                else
                    r << Nombre(w, QString()) + QStringLiteral(" sale de ") + Nombre(p, QString());
                break;
            }
        }
        if (!visible)
            continue;
        if (!dentro.contains(enVentana))
            r << Nombre(w, QString()) + QStringLiteral(" sale de la ventana");
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull())
                continue;
            const QRect c = l->contentsRect();
            if (l->wordWrap() || Qt::mightBeRichText(l->text())) {
                if (l->heightForWidth(c.width()) > c.height() + 1 && l->heightForWidth(c.width()) > 0)
                    r << Nombre(l, l->text()) + QStringLiteral(" (alto)");
                continue;
            }
            if (AnchoTexto(fm, l->text()) > c.width())
                r << Nombre(l, l->text());
            else if (fm.height() * int(l->text().count(QLatin1Char('\n')) + 1) > c.height() + 2)
                r << Nombre(l, l->text()) + QStringLiteral(" (alto)");
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox o;
            o.initFrom(c);
            o.editable = c->isEditable();
            const QRect campo = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i)
                if (fm.horizontalAdvance(c->itemText(i)) + (c->itemIcon(i).isNull() ? 0 : c->iconSize().width() + 4) > campo.width()) {
                    r << Nombre(c, c->itemText(i));
                    break;
                }
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const int necesita = AnchoTexto(fm, g->title()) + (g->isCheckable() ? 20 : 0) + 8;
            if (!g->title().isEmpty() && necesita > g->width())
                r << Nombre(g, g->title());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty())
                continue;
            int necesita = 0;
            if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
                necesita = b->sizeHint().width();
            } else {
                // The text, the icon and the button's own margins.
                QStyleOptionButton o;
                o.initFrom(b);
                const int icono = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
                const QSize contenido(AnchoTexto(fm, b->text()) + icono, fm.height());
                necesita = b->style()->sizeFromContents(QStyle::CT_PushButton, &o, contenido, b).width() - 6;
            }
            if (necesita > b->width())
                r << Nombre(b, b->text()) + QStringLiteral(" (%1 < %2)").arg(b->width()).arg(necesita);
        }
    }
    return r;
}

}  // namespace prueba_textos
