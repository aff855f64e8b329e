#include "kormant/readers/avisos_captura.h"

#include "shared/estilo.h"
#include "shared/localizador.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Label on top, "Ok" centred below.
void avisos_Montar(QDialog* d, QLabel*& etiqueta, const char* nombreEtiqueta, QPushButton*& ok)
{
    auto* v = new QVBoxLayout(d);
    etiqueta = new QLabel(d);
    etiqueta->setObjectName(QLatin1String(nombreEtiqueta));
    etiqueta->setWordWrap(true);
    etiqueta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(etiqueta);
    auto* h = new QHBoxLayout;
    ok = new QPushButton(QStringLiteral("Ok"), d);
    ok->setObjectName(QStringLiteral("BOk"));
    ok->setDefault(true);
    h->addStretch();
    h->addWidget(ok);
    h->addStretch();
    v->addLayout(h);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    d->setMinimumWidth(420);
}

// The text's own line breaks make its lines: the label is as wide as the
// longest line (only a line wider than the screen can hold wraps), and the
// notice as high as the lines need.
void avisos_Ajustar(QDialog* d, QLabel* etiqueta)
{
    const QFontMetrics fm(etiqueta->font());
    int linea = 0;
    for (const QString& l : etiqueta->text().split(QLatin1Char('\n')))
        linea = qMax(linea, fm.horizontalAdvance(l));
    const QMargins m = etiqueta->contentsMargins();
    // A character of slack: the label lays its text out with the same
    // metrics, but rounds each glyph's advance on its own.
    int ancho = linea + m.left() + m.right() + 2 * etiqueta->margin() + fm.averageCharWidth();
    const QScreen* pantalla = d->screen() ? d->screen() : QGuiApplication::primaryScreen();
    if (pantalla)
        ancho = qMin(ancho, pantalla->availableGeometry().width() * 9 / 10);
    etiqueta->setMinimumWidth(ancho);
    QLayout* capa = d->layout();
    capa->activate();
    const int anchoAviso = qMax(d->minimumWidth(), capa->minimumSize().width());
    const int anchoTexto = anchoAviso - capa->contentsMargins().left() - capa->contentsMargins().right();
    // The label's top + its height + 70 for the button, or what the layout needs.
    const int alto = capa->contentsMargins().top() + etiqueta->heightForWidth(anchoTexto) + 70;
    d->resize(anchoAviso, qMax(alto, capa->totalHeightForWidth(anchoAviso)));
}
}  // namespace

TFormAvisoErrorCaptura::TFormAvisoErrorCaptura(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAvisoErrorCaptura"));
    setWindowTitle(QStringLiteral("Alertas sobre los lectores"));
    avisos_Montar(this, texto_error, "texto_error", BOk);
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
}

void TFormAvisoErrorCaptura::AjustarAlTexto() { avisos_Ajustar(this, texto_error); }

TFormPilaBaja::TFormPilaBaja(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPilaBaja"));
    setWindowTitle(QStringLiteral("Alarma de pila baja"));
    avisos_Montar(this, mens, "mens", BOk);
    mens->clear();
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
}

void TFormPilaBaja::AjustarAlTexto() { avisos_Ajustar(this, mens); }
