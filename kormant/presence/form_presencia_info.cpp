/*
 * Builds an explanatory dialog whose warnings start hidden, and passes the caller's choices in and
 * the user's answer out through one InfoAsignaciones. MostrarInformacionPresencia creates the
 * dialog, has Preparar show the parts asked for, runs it modally and then writes the result back
 * into the same structure.
 */
#include "kormant/presence/form_presencia_info.h"

#include "kormant/core/ventanas.h"
#include "platform/dialogos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFormInfoPresencia::TFormInfoPresencia(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInfoPresencia"));
    setWindowTitle(QStringLiteral("Información sobre el control de presencia"));
    auto* raiz = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    imagen_no = new QLabel(this);
    imagen_no->setObjectName(QStringLiteral("imagen_no"));
    imagen_no->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    // The text beside it wraps over many lines, so the icon is held level with the first one
    // instead of being centred on the block.
    imagen_no->setAlignment(Qt::AlignTop);
    imagen_no->hide();
    fila->addWidget(imagen_no);
    auto* textos = new QVBoxLayout;
    Label_texto = new QLabel(
        QStringLiteral(
            "El control de presencia calcula el tiempo que cada operario pasa en los clientes a partir de las "
            "lecturas de su lector en los puntos identificativos instalados en ellos.\n\n"
            "Para ello cada operario debe llevar asignado su lector y cada cliente sus puntos identificativos.\n\n"
            "La primera lectura en un cliente es la entrada y la siguiente la salida. Las lecturas de puntos de "
            "servicio tomadas durante la presencia indican los servicios realizados en ella; si no se ha leído "
            "ninguno se añade el servicio por defecto del operario."),
        this);
    Label_texto->setObjectName(QStringLiteral("Label_texto"));
    Label_texto->setWordWrap(true);
    textos->addWidget(Label_texto);
    // Creates a red warning, hidden, below the main text and returns it for its field. A hidden
    // widget takes no room in the layout, so without warnings the text closes up.
    auto aviso = [this, textos](const char* nombre, const QString& texto) {
        auto* l = new QLabel(texto, this);
        l->setObjectName(QString::fromLatin1(nombre));
        l->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        l->hide();
        textos->addWidget(l);
        return l;
    };
    Label_faltanop = aviso("Label_faltanop",
                           QStringLiteral("No existen operarios con lectores asignados. Antes debe crear los \r\noperarios y "
                                          "asignarle a cada uno su correspondiente lector."));
    Label_faltancli = aviso("Label_faltancli",
                            QStringLiteral("No existen clientes con puntos asignados. Antes debe crear los \r\nclientes y "
                                           "asignarles sus correspondientes puntos idenficativos."));
    textos->addStretch(1);
    fila->addLayout(textos, 1);
    raiz->addLayout(fila, 1);
    auto* pie = new QHBoxLayout;
    noMostrar = new QCheckBox(QStringLiteral("No volver a mostrar esta pantalla"), this);
    noMostrar->setObjectName(QStringLiteral("noMostrar"));
    noMostrar->hide();
    pie->addWidget(noMostrar);
    pie->addStretch(1);
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    pie->addWidget(BAceptar);
    raiz->addLayout(pie);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    // Style and translation receive just the dialog, so they come after all its widgets have been
    // created.
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    resize(520, 320);
}

// Runs before the dialog is shown: setVisible(true) on a child then just marks it to appear with
// its parent. The tick box has two separate switches, so it can be offered but disabled.
void TFormInfoPresencia::Preparar(const InfoAsignaciones& info)
{
    noMostrar->setVisible(info.noMostrarVisible);
    noMostrar->setEnabled(info.noMostrarHabilitado);
    imagen_no->setVisible(info.imagenNo);
    Label_faltancli->setVisible(info.faltanClientes);
    Label_faltanop->setVisible(info.faltanOperarios);
    if (info.bajarTexto)
        Label_texto->setContentsMargins(0, 10, 0, 0);
}

void MostrarInformacionPresencia(QWidget* propietario, InfoAsignaciones& info)
{
    TFormInfoPresencia f(propietario);
    f.Preparar(info);
    // BAceptar is the only button, so a result other than Accepted comes from Escape or from
    // closing the window.
    info.cancelado = ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted;
    // Read after the dialog has closed, which works because f lives until the end of the function.
    // The tick is reported even when the dialog was cancelled, and is false when the box was not
    // offered.
    info.noMostrar = info.noMostrarVisible && f.noMostrar->isChecked();
}
