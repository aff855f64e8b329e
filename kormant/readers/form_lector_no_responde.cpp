/*
 * Lays out a fixed help dialog in code and runs it modally. The constructor creates the labels and
 * pictures through two small helpers that also name them, places the reader blocks in a grid, and
 * only then translates, styles and titles the window. MostrarLectorNoResponde is the entry point:
 * it keeps the dialog on the stack for one modal run and lets no exception out, so its caller gets
 * neither a result nor an error.
 */
#include "kormant/readers/form_lector_no_responde.h"

#include "kormant/core/ventanas.h"
#include "platform/dialogos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* noresponde_Texto(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QLatin1String(nombre));
    return l;
}

// A picture that cannot be loaded leaves an empty label, which is still returned, so the layout
// keeps its cell and the member pointer is set either way.
QLabel* noresponde_Imagen(QWidget* padre, const char* nombre, const char* imagen)
{
    auto* l = new QLabel(padre);
    l->setObjectName(QLatin1String(nombre));
    QPixmap p;
    if (CargarImagen(p, QLatin1String(imagen)))
        l->setPixmap(p);
    return l;
}
}  // namespace

TFormLectorNoResponde::TFormLectorNoResponde(const QString& puerto, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLectorNoResponde"));
    auto* v = new QVBoxLayout(this);
    auto* cabecera = new QHBoxLayout;
    Image_alerta = noresponde_Imagen(this, "Image_alerta", "alertmed");
    cabecera->addWidget(Image_alerta);
    auto* textos = new QVBoxLayout;
    Label_titulo = noresponde_Texto(this, "Label_titulo", QStringLiteral("No hay respuesta del lector"));
    Label_texto = noresponde_Texto(this, "Label_texto",
                                   QStringLiteral("Asegúrese de ha configurado correctamente el puerto de captura, \r\ny de que el lector "
                                                  "está correctamente conectado al interfaz."));
    textos->addWidget(Label_titulo);
    textos->addWidget(Label_texto);
    cabecera->addLayout(textos, 1);
    v->addLayout(cabecera);
    auto* g = new QGridLayout;
    Label_orva = noresponde_Texto(this, "Label_orva", QStringLiteral("Para capturar un Kor.Orva:"));
    Label_modopc = noresponde_Texto(this, "Label_modopc", QStringLiteral("MODO PC"));
    Texto_orva = noresponde_Texto(this, "Texto_orva",
                                  QStringLiteral("Lea el punto de \"Modo PC\" situado en el lateral \r\ndel interfaz y conéctelo con el "
                                                 "cable de tipo jack\r\nstereo.\r\nEspere a que el lector parpadee con luz verde."));
    Image_orva = noresponde_Imagen(this, "Image_orva", "interfaceorva");
    Label_depot = noresponde_Texto(this, "Label_depot", QStringLiteral("Para capturar un Kor. Depot:"));
    Texto_depot = noresponde_Texto(this, "Texto_depot",
                                   QStringLiteral("Debe conectarlo al cable de tipo jack stereo del\r\ninterfaz, y activarlo pulsando el "
                                                  "botón rojo de su \r\nparte frontal.\r\nEspere a que el buffer encienda su luz verde."));
    Image_depot = noresponde_Imagen(this, "Image_depot", "interfacedepot");
    Label_nova = noresponde_Texto(this, "Label_nova", QStringLiteral("Para capturar un Kor.Nova o Kor.Mini:"));
    Texto_nova = noresponde_Texto(this, "Texto_nova",
                                  QStringLiteral("Debe conectarlo al cable corto del interfaz.\r\nPuede capturarlo directamente."));
    Image_nova = noresponde_Imagen(this, "Image_nova", "interfacenova");
    // Each reader takes two grid rows, its heading above its text, with the picture in column 2
    // spanning both: rows 0-1, 2-3 and 4-5. The first heading takes a single column because "MODO
    // PC" stands beside it in column 1.
    g->addWidget(Label_orva, 0, 0);
    g->addWidget(Label_modopc, 0, 1);
    g->addWidget(Texto_orva, 1, 0, 1, 2);
    g->addWidget(Image_orva, 0, 2, 2, 1);
    g->addWidget(Label_depot, 2, 0, 1, 2);
    g->addWidget(Texto_depot, 3, 0, 1, 2);
    g->addWidget(Image_depot, 2, 2, 2, 1);
    g->addWidget(Label_nova, 4, 0, 1, 2);
    g->addWidget(Texto_nova, 5, 0, 1, 2);
    g->addWidget(Image_nova, 4, 2, 2, 1);
    v->addLayout(g);
    auto* pie = new QHBoxLayout;
    BOk = new QPushButton(QStringLiteral("Ok"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    QPixmap glifo;
    if (CargarImagen(glifo, QStringLiteral("bok")))
        BOk->setIcon(glifo);
    pie->addStretch(1);
    pie->addWidget(BOk);
    pie->addStretch(1);
    v->addLayout(pie);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    // Translation and styling come after the controls have been created, since they are handed the
    // finished form.
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // The pattern is translated with its %1 still in place and the port goes in afterwards, so one
    // translation serves any port: COM3 gives "Sin respuesta en COM3" when the text stays in
    // Spanish.
    setWindowTitle(TextoTraducido(QStringLiteral("Sin respuesta en %1")).arg(puerto));
}

void MostrarLectorNoResponde(const QString& puerto)
{
    try {
        // With no main window the parent is null and the help opens as a window of its own.
        TFormLectorNoResponde f(puerto, VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr);
        ServicioDialogos::actual().ejecutar(f);
    } catch (...) {
        // Help that cannot be shown must not end the wait that asked for it.
    }
}
