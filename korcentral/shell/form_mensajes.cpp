/*
 * Edits the message templates that carry placeholders such as {c} or {s}. One static table drives
 * it all: its row order fixes the order of the edits, the validation and the copying to and from
 * the settings, so an index means the same template everywhere. The constructor builds one edit
 * and one reset button per row, Cargar must then supply texts and defaults, and Volcar copies the
 * edits back without checking them. Validation happens only when OK is pressed.
 */
#include "korcentral/shell/form_mensajes.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/shell/barra_aceptar.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace central {

// Builds the table on the first call and hands out the same list for the rest of the program, so
// references to its rows stay valid.
const QList<PlantillaMensaje>& PlantillasMensaje()
{
    using A = AjustesCentral;
    // A default-constructed settings object is the source of the default texts. It has to come
    // before the list, whose initialisers read it.
    static const A defecto;
    // Each row pairs a caption with a pointer to member, which lets Cargar and Volcar reach the
    // right field in a loop instead of naming every one.
    static const QList<PlantillaMensaje> lista = {
        {"texto_solic_contacto", QStringLiteral("Petición a los teléfonos de contacto"), &A::texto_solic_contacto,
         defecto.texto_solic_contacto},
        {"texto_aviso_ni", QStringLiteral("Alerta de servicio \"no iniciado\" a los teléfonos de alerta"), &A::texto_aviso_ni,
         defecto.texto_aviso_ni},
        {"texto_aviso_nc", QStringLiteral("Alerta de servicio \"no contacta\" a los teléfonos de alerta"), &A::texto_aviso_nc,
         defecto.texto_aviso_nc},
        {"texto_aviso_info", QStringLiteral("Mensaje de notificación de contacto a los teléfonos informativos"),
         &A::texto_aviso_info, defecto.texto_aviso_info},
        {"texto_aviso_fina", QStringLiteral("Mensaje de notificación de \"fin de alerta\" a los teléfonos de alertas"),
         &A::texto_aviso_fina, defecto.texto_aviso_fina},
        {"texto_aviso_primer", QStringLiteral("Mensaje de notificación de \"primer contacto\" a los teléfonos de alertas"),
         &A::texto_aviso_primer, defecto.texto_aviso_primer},
        {"texto_aviso_presconf", QStringLiteral("Mensaje de confirmación de presencia en un punto"), &A::texto_aviso_presconf,
         defecto.texto_aviso_presconf},
        {"texto_aviso_nf", QStringLiteral("Alerta de servicio \"no finalizado\" a los teléfonos de alerta"), &A::texto_aviso_nf,
         defecto.texto_aviso_nf},
    };
    return lista;
}

// Stops at the shorter of the two lists, so missing texts are not reported. If templates 2 and 5
// fail, the result has two lines and `primera` is 2; a non-empty result always comes with a valid
// index.
QStringList ErroresPlantillas(const QStringList& textos, int& primera)
{
    primera = -1;
    QStringList errores;
    const auto& lista = PlantillasMensaje();
    for (int i = 0; i < lista.size() && i < textos.size(); ++i) {
        if (PlantillaValida(textos.at(i)))
            continue;
        errores << QStringLiteral("Formato incorrecto en \"%1\".").arg(lista.at(i).titulo);
        if (primera < 0)
            primera = i;
    }
    return errores;
}

TFormMensajes::TFormMensajes(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormMensajes"));
    setWindowTitle(QStringLiteral("Personalización de mensajes"));
    auto* raiz = new QVBoxLayout(this);
    auto* guia = new QLabel(QStringLiteral("Debe respetar los comodines para que el sistema pueda insertar los nombres de los \r\n"
                                           "clientes y servicios correspondientes:"),
                            this);
    auto* aviso = new QLabel(this);
    aviso->setObjectName(QStringLiteral("Image_alerta"));
    QPixmap alerta;
    CargarImagen(alerta, QStringLiteral("alert"));
    aviso->setPixmap(alerta);
    auto* cabecera = new QHBoxLayout;
    cabecera->addWidget(aviso);
    cabecera->addWidget(guia, 1);
    raiz->addLayout(cabecera);
    auto* leyenda = new QHBoxLayout;
    for (const QString& t : {QStringLiteral("{c} = nombre de cliente\r\n{s} = nombre de servicio"),
                             QStringLiteral("{p} = nombre de punto\r\n{f} = fecha - hora"), QStringLiteral("{t} = número de teléfono")})
        leyenda->addWidget(new QLabel(t, this));
    raiz->addLayout(leyenda);
    // Runs parallel to the template table and is indexed with the same i: a template added there
    // needs a name here too.
    static const char* const botones[] = {"SpeedButton4", "SpeedButton5", "SpeedButton6", "SpeedButton7",
                                          "SpeedButton8", "SpeedButton9", "SpeedButton16", "SpeedButton1"};
    auto* rejilla = new QGridLayout;
    int fila = 0;
    for (int i = 0; i < PlantillasMensaje().size(); ++i) {
        const PlantillaMensaje& p = PlantillasMensaje().at(i);
        // Each template takes two grid rows: the caption across both columns, then edit and
        // button. Template 0 uses rows 0 and 1, template 7 rows 14 and 15.
        rejilla->addWidget(new QLabel(p.titulo, this), fila++, 0, 1, 2);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(p.nombre));
        e->setMinimumWidth(480);
        auto* b = new QPushButton(QStringLiteral("reset"), this);
        b->setObjectName(QString::fromLatin1(botones[i]));
        // The tooltip doubles as storage for the default text, so reset depends on Cargar having
        // filled it.
        connect(b, &QPushButton::clicked, this, [e] { e->setText(e->toolTip()); });
        rejilla->addWidget(e, fila, 0);
        rejilla->addWidget(b, fila++, 1);
        edits << e;
        resets << b;
    }
    raiz->addLayout(rejilla);
    raiz->addLayout(BarraAceptarCancelar(this, BOk, BCancel));
    // The bar must have set both pointers by now, since they are used as signal senders.
    connect(BOk, &QPushButton::clicked, this, &TFormMensajes::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);
}

void TFormMensajes::Cargar(const AjustesCentral& a)
{
    for (int i = 0; i < edits.size(); ++i) {
        const PlantillaMensaje& p = PlantillasMensaje().at(i);
        edits[i]->setToolTip(p.defecto);
        // Applies the row's member pointer to the settings received, so the edit shows the current
        // text while the tooltip keeps the default.
        edits[i]->setText(a.*(p.campo));
    }
}

// Writes only the fields named in the table; other settings in `a` keep their values.
void TFormMensajes::Volcar(AjustesCentral& a) const
{
    for (int i = 0; i < edits.size(); ++i)
        a.*(PlantillasMensaje().at(i).campo) = edits.at(i)->text();
}

void TFormMensajes::BOkClick()
{
    QStringList textos;
    for (QLineEdit* e : edits)
        textos << e->text();
    int primera = -1;
    const QStringList errores = ErroresPlantillas(textos, primera);
    if (errores.isEmpty()) {
        // Closing with an accepted result is reached only with no errors; otherwise the dialog
        // stays open with the texts as typed.
        accept();
        return;
    }
    MostrarMensaje(QStringLiteral("\r") + errores.join(QStringLiteral("\r")) + QStringLiteral("\r")
                       + QStringLiteral("Las plantillas solo pueden ser los siguientes: {c}, {s}, {t}, {p}, {f}.\r"
                                        "No se permiten los caracteres { } fuera de ese contexto."),
                   3, 0);
    // Safe to index because the error list is not empty here, which means `primera` was set.
    edits.at(primera)->setFocus();
}

}  // namespace central
