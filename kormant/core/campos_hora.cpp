/*
 * Installs one event filter on the application that, after a click or a focus change on an
 * editable QDateTimeEdit, selects its current section so that typed digits replace it.
 */
#include "kormant/core/campos_hora.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

class EscrituraCamposHora : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* objeto, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::FocusIn)
            return false;
        auto* campo = qobject_cast<QDateTimeEdit*>(objeto);
        // The click usually lands on the inner line edit, so the field is looked up as its parent.
        if (!campo && qobject_cast<QLineEdit*>(objeto))
            campo = qobject_cast<QDateTimeEdit*>(objeto->parent());
        if (!campo || campo->isReadOnly())
            return false;
        // After the field has placed its cursor where the click fell.
        QPointer<QDateTimeEdit> p(campo);
        QTimer::singleShot(0, campo, [p] {
            if (!p || !p->hasFocus())
                return;
            const QDateTimeEdit::Section s = p->currentSection();
            if (s != QDateTimeEdit::NoSection)
                p->setSelectedSection(s);
        });
        return false;
    }
};

}  // namespace

void InstalarEscrituraCamposHora()
{
    // QPointer turns null when the application deletes the filter, so a later QApplication gets
    // its own.
    static QPointer<EscrituraCamposHora> instalado;
    if (instalado || !qApp)
        return;
    instalado = new EscrituraCamposHora(qApp);
    qApp->installEventFilter(instalado);
}
