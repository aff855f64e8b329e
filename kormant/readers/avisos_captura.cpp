#include "kormant/readers/avisos_captura.h"

#include "shared/estilo.h"
#include "shared/localizador.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

void avisos_Ajustar(QDialog* d, QLabel* etiqueta)
{
    etiqueta->adjustSize();
    const int ancho = qMax(d->minimumWidth(), etiqueta->sizeHint().width() + 24);
    d->resize(ancho, etiqueta->geometry().top() + etiqueta->heightForWidth(ancho - 24) + 70);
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
