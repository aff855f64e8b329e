#include "shared/campos_hora.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Whether a click at `x` (in the line edit's coordinates) fell on the blank
// past its text rather than on a character.
bool ClicTrasElTexto(const QLineEdit* texto, int x)
{
    const int fin = texto->contentsRect().left() + texto->textMargins().left() + 2
                    + texto->fontMetrics().horizontalAdvance(texto->displayText());
    return x > fin + texto->fontMetrics().averageCharWidth();
}

// An hour typed into a masked line edit ("99:99", the hour columns of grids).
bool EsCampoHoraConMascara(const QLineEdit* texto)
{
    return texto && texto->inputMask().startsWith(QLatin1String("99:99")) && !texto->isReadOnly();
}

class EscrituraCamposHora : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* objeto, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::FocusIn)
            return false;
        auto* texto = qobject_cast<QLineEdit*>(objeto);
        auto* campo = qobject_cast<QDateTimeEdit*>(objeto);
        if (!campo && texto)
            campo = qobject_cast<QDateTimeEdit*>(objeto->parent());
        const bool clic = e->type() == QEvent::MouseButtonRelease;
        if (!campo) {
            // A masked hour: the click past the text puts the cursor at the
            // hours (a masked field overwrites as it is typed).
            if (clic && EsCampoHoraConMascara(texto)
                && ClicTrasElTexto(texto, static_cast<QMouseEvent*>(e)->position().toPoint().x())) {
                QPointer<QLineEdit> p(texto);
                QTimer::singleShot(0, texto, [p] {
                    if (p && p->hasFocus())
                        p->setCursorPosition(0);
                });
            }
            return false;
        }
        if (campo->isReadOnly())
            return false;
        bool trasElTexto = false;
        if (clic) {
            QLineEdit* linea = texto ? texto : campo->findChild<QLineEdit*>();
            const QPoint punto = static_cast<QMouseEvent*>(e)->position().toPoint();
            if (linea)
                trasElTexto = ClicTrasElTexto(linea, linea == objeto ? punto.x() : linea->mapFrom(campo, punto).x());
        }
        // After the field has placed its cursor where the click fell.
        QPointer<QDateTimeEdit> p(campo);
        QTimer::singleShot(0, campo, [p, trasElTexto] {
            if (!p || !p->hasFocus())
                return;
            const QDateTimeEdit::Section s = trasElTexto ? p->sectionAt(0) : p->currentSection();
            if (s != QDateTimeEdit::NoSection)
                p->setSelectedSection(s);
        });
        return false;
    }
};

}  // namespace

void InstalarEscrituraCamposHora()
{
    static QPointer<EscrituraCamposHora> instalado;
    if (instalado || !qApp)
        return;
    instalado = new EscrituraCamposHora(qApp);
    qApp->installEventFilter(instalado);
}

void AlCambiarHora(QDateTimeEdit* campo, QObject* receptor, std::function<bool()> entero,
                   std::function<void(const QWidget* tecleado)> ajustar)
{
    QObject::connect(campo, &QDateTimeEdit::dateTimeChanged, receptor, [campo, entero, ajustar] {
        if (entero())
            ajustar(campo->hasFocus() ? campo : nullptr);
    });
    QObject::connect(campo, &QDateTimeEdit::editingFinished, receptor, [entero, ajustar] {
        if (entero())
            ajustar(nullptr);
    });
}
