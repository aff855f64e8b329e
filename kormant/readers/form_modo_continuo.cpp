/*
 * Builds one dialog for three cases: confirming the continuous mode, confirming the generic
 * points, and a plain notice. The constructor creates the widgets for all of them, and one of the
 * Como methods then shows, hides and rewords them, so it has to run before the dialog is executed.
 * The free functions at the end follow that order with a dialog on the stack, run it through
 * ServicioDialogos and, for the confirmations, hand back the box's value. Nothing here talks to a
 * reader: applying the answer is left to the caller.
 */
#include "kormant/readers/form_modo_continuo.h"

#include "platform/dialogos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormModoContinuo::TFormModoContinuo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormModoContinuo"));
    setWindowTitle(QStringLiteral("Modo Continuo del lector"));
    auto* v = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    Image_mc = new QLabel(this);
    Image_mc->setObjectName(QStringLiteral("Image_mc"));
    arriba->addWidget(Image_mc, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    Label1 = new QLabel(QStringLiteral("Activar el Modo Continuo permite que aunque el lector alcance su límite de\r\nalmacenamiento, podrá "
                                       "seguir guardando nuevas lecturas sobreescribiendo\r\nlas mas antiguas. Esto puede suponer pérdida "
                                       "de información.\r\nSi se desactiva, cuando se llene el lector, no podrá hacer nuevas "
                                       "lecturas\r\nhasta que sea vaciado.\r\n\r\nPuede cambiar este parámetro desde la ficha del lector."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Both texts share the one place: whichever the caller shows stands there.
    Label_pun_gen = new QLabel(QStringLiteral("El modo de lectura de puntos genéricos permite leer puntos de control que\r\nno han sido "
                                              "formateados.\r\n\r\nNo cambie este parámetro si no es por consejo directo del personal "
                                              "técnico\r\nde Korvanel."),
                               this);
    Label_pun_gen->setObjectName(QStringLiteral("Label_pun_gen"));
    // Hidden from the start, so the continuous-mode case needs no visibility change; a hidden
    // widget takes no room in the layout.
    Label_pun_gen->setVisible(false);
    Label_estado = new QLabel(this);
    Label_estado->setObjectName(QStringLiteral("Label_estado"));
    Label2 = new QLabel(QStringLiteral("¿Está seguro de querer modificar este parámetro?"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Check_activar = new QCheckBox(QStringLiteral("Activar"), this);
    Check_activar->setObjectName(QStringLiteral("Check_activar"));
    // The order of this list is the order on screen, with the question last, below the box it
    // refers to. The casts give the braced list a single element type, without which the loop
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label_pun_gen), static_cast<QWidget*>(Label_estado),
                       static_cast<QWidget*>(Check_activar), static_cast<QWidget*>(Label2)})
        textos->addWidget(w);
    arriba->addLayout(textos, 1);
    v->addLayout(arriba);
    auto* pie = new QHBoxLayout;
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    // With autoDefault off, Enter goes to the default button, BOk, even while this one has the
    // focus.
    BCancel->setAutoDefault(false);
    pie->addStretch(1);
    pie->addWidget(BOk);
    pie->addWidget(BCancel);
    pie->addStretch(1);
    v->addLayout(pie);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // This pass covers only the texts set so far. Texts set later by the Como methods go through
    // TextoTraducido one by one.
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
}

// Both texts are passed untranslated, as the chosen one is translated here. With activo false, the
// generic-points case shows "No activo" in grey and leaves the box unticked, so accepting without
// touching the box returns the state the dialog was given.
void TFormModoContinuo::PonerEstado(bool activo, const QString& textoActivo, const QString& textoInactivo)
{
    Label_estado->setText(TextoTraducido(activo ? textoActivo : textoInactivo));
    Label_estado->setStyleSheet(activo ? QStringLiteral("color: green") : QStringLiteral("color: gray"));
    Check_activar->setChecked(activo);
}

void TFormModoContinuo::ComoModoContinuo(bool activo)
{
    PonerEstado(activo, QStringLiteral("El Modo Continuo está activado"), QStringLiteral("El Modo Continuo no está activado"));
}

void TFormModoContinuo::ComoPuntosGenericos(bool activo)
{
    QPixmap p;
    // If the picture cannot be loaded, the label is left as it was and the dialog still works.
    if (CargarImagen(p, QStringLiteral("ibuttonbig")))
        Image_mc->setPixmap(p);
    setWindowTitle(TextoTraducido(QStringLiteral("Lectura de puntos genéricos")));
    Check_activar->setText(TextoTraducido(QStringLiteral("Activar lectura de puntos genéricos")));
    Label1->setVisible(false);
    Label_pun_gen->setVisible(true);
    PonerEstado(activo, QStringLiteral("Activo"), QStringLiteral("No activo"));
}

// Reuses the continuous-mode setup with the state fixed to active, then hides whatever would ask
// for a decision.
void TFormModoContinuo::ComoAviso()
{
    ComoModoContinuo(true);
    Check_activar->setVisible(false);
    BCancel->setVisible(false);
    Label2->setVisible(false);
}

namespace {
// Expects a dialog already prepared by a Como method. On any result other than Accepted it returns
// false and leaves activar untouched, so the caller must test the return value before using it.
// The box can be read after the dialog closes because f still belongs to the caller.
bool modocontinuo_Confirmar(TFormModoContinuo& f, bool& activar)
{
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return false;
    activar = f.Check_activar->isChecked();
    return true;
}
}  // namespace

bool ConfirmarModoContinuo(QWidget* padre, bool activo, bool& activar)
{
    TFormModoContinuo f(padre);
    f.ComoModoContinuo(activo);
    return modocontinuo_Confirmar(f, activar);
}

// The value in activar is the wanted state, not a sign of change: with activo true and the box
// left ticked, it returns true with activar true.
bool ConfirmarPuntosGenericos(QWidget* padre, bool activo, bool& activar)
{
    TFormModoContinuo f(padre);
    f.ComoPuntosGenericos(activo);
    return modocontinuo_Confirmar(f, activar);
}

void AvisarModoContinuo(QWidget* padre)
{
    TFormModoContinuo f(padre);
    f.ComoAviso();
    // The result is dropped because closing the notice in one way or another makes no difference.
    ServicioDialogos::actual().ejecutar(f);
}
